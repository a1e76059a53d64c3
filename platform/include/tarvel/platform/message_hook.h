#pragma once
// The hook of a thread's message loop: it sees every message that run_message_loop or process_messages
// takes from the calling thread's queue, before the message is handled, and may keep it from going
// anywhere. Messages sent directly to a window's handler do not pass it (as on Win32).
#include <cstdint>
#include <functional>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// Input and window messages, with the values Windows gives them.
constexpr unsigned kWmPaint = 0x000F;
constexpr unsigned kWmShowWindow = 0x0018;
constexpr unsigned kWmKeyDown = 0x0100;
constexpr unsigned kWmKeyUp = 0x0101;
constexpr unsigned kWmChar = 0x0102;
constexpr unsigned kWmSysKeyDown = 0x0104;
constexpr unsigned kWmTimer = 0x0113;
constexpr unsigned kWmMouseMove = 0x0200;
constexpr unsigned kWmLButtonDown = 0x0201;
constexpr unsigned kWmLButtonDblClk = 0x0203;
constexpr unsigned kWmRButtonDown = 0x0204;
constexpr unsigned kWmRButtonDblClk = 0x0206;
constexpr unsigned kWmMButtonDown = 0x0207;

struct QueuedMessage {
  WindowHandle window;
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

// True: the message is handled and goes nowhere.
using MessageHook = std::function<bool(const QueuedMessage& message)>;

// Installs the calling thread's hook (empty: none) and returns the one it replaces.
MessageHook set_message_hook(MessageHook hook);

// The default beep of the system (MessageBeep with 0). POSIX has no sound of its own: a terminal on
// stderr gets its bell, anything else nothing.
void message_beep();

namespace detail {
// What the loops call for each queued message: true when the hook kept it.
bool hook_keeps(const QueuedMessage& message);
}  // namespace detail

}  // namespace tarvel::platform
