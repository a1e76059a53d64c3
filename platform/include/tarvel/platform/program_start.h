#pragma once
// Starting a program the way the shell's "open" does, shown normally, with no working folder and no
// owner window, and keeping the started process so that the caller can tell when it has ended.
//
// Win32: ShellExecuteExW with the verb "open" and SEE_MASK_NOCLOSEPROCESS; the program reads its
// command line with GetCommandLine. POSIX: posix_spawn of the native program at the same path, with
// the program and the parameter text as its two arguments and the command line that Windows would
// build ("\"<program>\" <parameters>") handed over whole, so that process_command_line
// (current_folder.h) in the started program gives that text exactly, blanks and double quotes as
// they stand. The started program inherits no open file or socket but standard input, output and
// error, and no blocked signal of the thread that started it; it leads a process group of its own,
// so that what it starts in turn can be ended with it. On POSIX the layer reaps each started process
// as soon as it has ended, whether it is still held or was let go of, so no zombie stays.
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

namespace tarvel::platform {

class StartedProgram;

// Starts the program (a Windows path) with the parameter text, passed whole. The code of the failure
// when it cannot be started: file_not_found for a program that is not there, access_denied for one
// that may not be run.
[[nodiscard]] std::error_code shell_open_program(const std::string& program, const std::string& parameters,
                                                 StartedProgram& started);

class StartedProgram {
 public:
  StartedProgram() = default;
  ~StartedProgram();  // lets go of the process; it goes on running
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // True once the started process has ended; false while it runs, when nothing was started, and when
  // the shell handed the file on without a process to watch.
  bool ended();
  // The system's number of the started process; 0 when there is none.
  std::uint32_t process_id() const { return process_id_; }
  // Ends the started process at once, without letting it clean up (POSIX: SIGKILL to its process
  // group; Win32: TerminateProcess), and waits at most the bound for it to have ended. True once it
  // has ended, also when it had ended before; false when nothing was started, or it still runs.
  bool end(std::chrono::milliseconds bound);

 private:
  // [[nodiscard]] where it is declared above
  friend std::error_code shell_open_program(const std::string&, const std::string&, StartedProgram&);
  void release();

  [[maybe_unused]] std::intptr_t process_ = 0;  // Win32: the process handle; POSIX has none
  std::uint32_t process_id_ = 0;
  bool ended_ = false;
};

}  // namespace tarvel::platform
