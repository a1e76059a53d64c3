#include "tarvel/platform/message_hook.h"

#include <utility>

namespace tarvel::platform {

namespace {
thread_local MessageHook current_hook;
}  // namespace

MessageHook set_message_hook(MessageHook hook) {
  MessageHook previous = std::move(current_hook);
  current_hook = std::move(hook);
  return previous;
}

namespace detail {
bool hook_keeps(const QueuedMessage& message) {
  if (!current_hook) return false;
  MessageHook hook = current_hook;  // the hook may replace itself while it runs
  return hook(message);
}
}  // namespace detail

}  // namespace tarvel::platform
