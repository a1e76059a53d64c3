#pragma once
// How shell_open_program hands a started program its command line on POSIX: the whole text in this
// environment variable, which process_command_line takes only when the program's own arguments are
// the two that shell_open_program gives (the program, then the parameter text), so a variable that a
// program passes on to the programs it starts in other ways is never taken by them.
namespace tarvel::platform::detail {

constexpr const char* kCommandLineVariable = "TARVEL_COMMAND_LINE";

}  // namespace tarvel::platform::detail
