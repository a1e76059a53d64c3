#pragma once
// Processes that a test knows only from what they wrote down: their number, and when they started.
// A number alone is no name: once its process has ended the system gives it out again (Wine, whose
// threads draw from the same numbers, within moments of a busy test run), and ending "that number"
// would end some other test's program.
#include <cstdint>
#include <string>

namespace tarvel::test {

struct ProcessMark {
  unsigned long id = 0;
  std::uint64_t started = 0;  // the system's own count, only ever compared

  bool operator==(const ProcessMark& other) const { return id == other.id && started == other.started; }
};

// This process's mark, as "<id> <started>", for a file that a test reads back.
std::string own_process_mark();

// Reads what own_process_mark wrote; false when the text is no mark.
bool parse_process_mark(const std::string& text, ProcessMark& mark);

// True while the marked process runs: a process of that number that started when the mark says.
bool process_runs(const ProcessMark& mark);

// Ends the marked process at once, if it is still the one that the mark names.
void end_process(const ProcessMark& mark);

}  // namespace tarvel::test
