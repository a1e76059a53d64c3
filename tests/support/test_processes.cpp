#include "test_processes.h"

#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace tarvel::test {
namespace {

#ifdef _WIN32
std::uint64_t started_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The process of that number, held open so that its number cannot pass to another one meanwhile, if it
// is the marked one.
HANDLE open_marked(const ProcessMark& mark, DWORD access) {
  HANDLE process = OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mark.id);
  if (process == nullptr) return nullptr;
  if (started_of(process) != mark.started) {
    CloseHandle(process);
    return nullptr;
  }
  return process;
}
#else
// The start time in clock ticks since boot, field 22 of /proc/<id>/stat; 0 for no process or a zombie.
std::uint64_t started_of(unsigned long id) {
  std::ifstream file("/proc/" + std::to_string(id) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(')');  // the program's name may hold blanks and parentheses
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state, field;
  fields >> state;
  if (state == "Z") return 0;
  for (int number = 4; number < 22; ++number) fields >> field;  // the fields between the two
  std::uint64_t started = 0;
  fields >> started;
  return started;
}
#endif

}  // namespace

std::string own_process_mark() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId()) + " " + std::to_string(started_of(GetCurrentProcess()));
#else
  const auto id = static_cast<unsigned long>(getpid());
  return std::to_string(id) + " " + std::to_string(started_of(id));
#endif
}

bool parse_process_mark(const std::string& text, ProcessMark& mark) {
  std::istringstream fields(text);
  return static_cast<bool>(fields >> mark.id >> mark.started) && mark.started != 0;
}

bool process_runs(const ProcessMark& mark) {
#ifdef _WIN32
  HANDLE process = open_marked(mark, SYNCHRONIZE);
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
#else
  return started_of(mark.id) == mark.started;
#endif
}

void end_process(const ProcessMark& mark) {
#ifdef _WIN32
  if (HANDLE process = open_marked(mark, PROCESS_TERMINATE)) {
    TerminateProcess(process, 9);
    CloseHandle(process);
  }
#else
  // Between the look and the signal the number could pass on only if the process ended and the system
  // went once round all its numbers.
  if (process_runs(mark)) kill(static_cast<pid_t>(mark.id), SIGKILL);
#endif
}

}  // namespace tarvel::test
