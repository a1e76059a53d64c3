#pragma once
// The process's current folder, full paths made from it, and what the process was started with.
// Failures are codes of errors.h.
#include <string>
#include <system_error>

namespace tarvel::platform {

// The current folder as a Windows path, without a final "\" unless it is a drive's root; empty and the
// code when the system cannot tell it (on POSIX, when the folder has been removed).
[[nodiscard]] std::string current_folder(std::error_code& error);

[[nodiscard]] std::error_code set_current_folder(const std::string& folder);

// The full path of a name: a relative name is taken from the current folder, "." and ".." parts are
// resolved (GetFullPathName). Paths with a drive or a share are only tidied. The last name is kept as it
// is, so a file named like a Windows device (NUL, aux.txt) stays that file, and none loses the dots or
// blanks it ends in.
std::string full_path_name(const std::string& path);

// The process's command line as one text (GetCommandLine): the program's path first, then its words.
// POSIX keeps only the words (/proc/self/cmdline), so the text is rebuilt from them: joined by single
// blanks, a word that is empty or holds a blank or a control character enclosed in double quotes, every
// other word as it is. Double quotes inside a word are passed on unchanged. A program started by
// shell_open_program (program_start.h) gets the line that Windows would give it, exactly.
std::string process_command_line();

// The file name of the running program, without its folder ("Kofter.exe").
std::string process_module_name();

}  // namespace tarvel::platform
