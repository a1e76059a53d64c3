#include "tarvel/platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "backend/system_message_box.h"
#include "tarvel/platform/test_switches.h"
#include "tarvel/platform/text.h"
#include "test_seams.h"

namespace tarvel::platform {
namespace {

constexpr unsigned kButtonsMask = 0x0F;

// Who answers a box instead of the system: a test's seam, or the answers of the environment.
struct Answering {
  std::mutex mutex;
  detail::MessageBoxSeam answer;
  std::string answers;           // TARVEL_MESSAGEBOX_ANSWERS as last seen; a new value starts again
  std::size_t answers_used = 0;
};

Answering& answering() {
  static Answering instance;
  return instance;
}

int default_answer(unsigned type) { return (type & kButtonsMask) == kMbYesNo ? kIdYes : kIdOk; }

// The next of the answers that TARVEL_MESSAGEBOX_ANSWERS gives in order ("yes,no"), for runs of a whole
// program; the default button once they are used up, or for a word that names no button.
int next_answer(unsigned type) {
  const char* setting = std::getenv(kMessageBoxAnswersSwitch);
  std::string word;
  {
    std::lock_guard<std::mutex> lock(answering().mutex);
    const std::string answers = setting ? setting : "";
    if (answers != answering().answers) {
      answering().answers = answers;
      answering().answers_used = 0;
    }
    std::size_t index = answering().answers_used++;
    std::size_t begin = 0;
    while (index > 0 && begin <= answers.size()) {
      const std::size_t comma = answers.find(',', begin);
      begin = comma == std::string::npos ? answers.size() + 1 : comma + 1;
      --index;
    }
    if (begin <= answers.size()) word = answers.substr(begin, answers.find(',', begin) - begin);
  }
  word = ascii_lower_case(word);
  if (word == "yes") return kIdYes;
  if (word == "no") return kIdNo;
  if (word == "ok") return kIdOk;
  if (word == "cancel") return kIdCancel;
  return default_answer(type);
}

// One write, so boxes from several threads never interleave.
int box_on_stderr(const std::string& text, const std::string& caption, unsigned type) {
  const std::string block = "[message box] " + caption + "\n" + text + "\n";
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
  return next_answer(type);
}

}  // namespace

int message_box(const std::string& text, const std::string& caption, unsigned type, WindowHandle owner) {
  detail::MessageBoxSeam answer;
  {
    std::lock_guard<std::mutex> lock(answering().mutex);
    answer = answering().answer;
  }
  if (answer) return answer(text, caption, type);
  if (const std::optional<int> shown = detail::system_message_box(text, caption, type, owner)) return *shown;
  return box_on_stderr(text, caption, type);
}

namespace detail {

void set_message_box_seam(MessageBoxSeam seam) {
  std::lock_guard<std::mutex> lock(answering().mutex);
  answering().answer = std::move(seam);
}

}  // namespace detail
}  // namespace tarvel::platform
