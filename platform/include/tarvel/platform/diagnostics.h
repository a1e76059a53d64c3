#pragma once
// Notes on trouble that the program survives (a connection lost to a shortage of descriptors, memory
// or threads, a step that failed and was left) for whoever watches it: one line each on standard error
// and, on Win32, through the system's debug output (what a debugger or a debug-output viewer shows of a
// DLL inside another program). Nothing of it reaches what a user sees.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvel::platform {

void log_diagnostic(const std::string& line);

// For a step that the program goes on without (a clean-up, a lock, a probe): notes "<what>: <reason>"
// when it failed, nothing when it went well. It never throws, so clean-up on the way out may call it.
void log_if_failed(const std::error_code& error, const std::string& what) noexcept;

// One kind of trouble, noted at most once a second with how often it came since the last note, so that
// trouble that repeats costs one line a second. Safe from any thread. It never throws, so a catch
// handler may call it, and a function's own static one is made without a failure.
class RareNote {
 public:
  RareNote() noexcept = default;
  RareNote(const RareNote&) = delete;
  RareNote& operator=(const RareNote&) = delete;

  void note(std::string_view line) noexcept;
  // Inside a catch handler: notes "<where> recovered from: <message>", the message of the exception
  // being handled (or "an unknown failure").
  void note_failure(std::string_view where) noexcept;

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_{};
  std::uint64_t unreported_ = 0;
};

}  // namespace tarvel::platform
