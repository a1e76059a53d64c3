#include "tarvel/platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "system_message_box.h"

namespace tarvel::platform {
namespace {

constexpr unsigned kButtonsMask = 0x0F;

struct Script {
  std::mutex mutex;
  MessageBoxScript answer;
};

Script& script() {
  static Script instance;
  return instance;
}

int default_answer(unsigned type) { return (type & kButtonsMask) == kMbYesNo ? kIdYes : kIdOk; }

// One write, so boxes from several threads never interleave.
int box_on_stderr(const std::string& text, const std::string& caption, unsigned type) {
  const std::string block = "[message box] " + caption + "\n" + text + "\n";
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
  return default_answer(type);
}

}  // namespace

int message_box(const std::string& text, const std::string& caption, unsigned type, WindowHandle owner) {
  MessageBoxScript answer;
  {
    std::lock_guard<std::mutex> lock(script().mutex);
    answer = script().answer;
  }
  if (answer) return answer(text, caption, type);
  if (const std::optional<int> shown = detail::system_message_box(text, caption, type, owner)) return *shown;
  return box_on_stderr(text, caption, type);
}

void set_message_box_script(MessageBoxScript answer) {
  std::lock_guard<std::mutex> lock(script().mutex);
  script().answer = std::move(answer);
}

}  // namespace tarvel::platform
