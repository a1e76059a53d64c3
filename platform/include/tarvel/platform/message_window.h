#pragma once
// Window messages with Win32's semantics on both backends. A window belongs to the thread that created
// it. Posting queues the message and returns at once. Sending from the owning thread runs the handler
// directly; sending from another thread blocks until the owning thread has handled it. Processing
// messages handles what is pending for the calling thread's windows, sent messages first, then posted
// ones, and may nest inside a handler. A thread blocked in a send to another thread handles the messages
// sent to it meanwhile, so two threads sending to each other do not deadlock. Messages for a window
// that is destroyed are dropped; a send waiting on it returns 0.
// Win32: a real hidden window per object. POSIX: the layer's own queue per thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

namespace tarvel::platform {

// HWND on Win32; on POSIX a number the layer gives each window and never reuses. Null is no window.
using WindowHandle = void*;

// Message numbers, with the values Windows gives them.
constexpr unsigned kWmClose = 0x0010;
constexpr unsigned kWmCopyData = 0x004A;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmUser = 0x0400;

// The record that a copy-data message points to, laid out as Win32's.
struct CopyData {
  std::uintptr_t data;
  std::uint32_t size;
  const void* pointer;
};
// The 32-bit player reads it as three fields of four bytes.
static_assert(sizeof(void*) != 4 || (sizeof(CopyData) == 12 && offsetof(CopyData, data) == 0 &&
                                     offsetof(CopyData, size) == 4 && offsetof(CopyData, pointer) == 8),
              "a 32-bit copy-data record is its data at 0, its size at 4 and its pointer at 8");

// Called on the owning thread. Sees kWmClose, kWmCopyData, kWmCommand and every message from kWmUser
// on; on Win32 every other message gets the system's default handling.
using MessageHandler = std::function<std::intptr_t(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)>;

class MessageWindow {
 public:
  // Throws std::system_error with the layer's code (errors.h) when the system cannot make the window.
  explicit MessageWindow(MessageHandler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The handler's result; 0 when the window does not exist (any more).
std::intptr_t send_message(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// The same with a bound on the wait for another thread (SendMessageTimeout): `timeout` when the
// owning thread has not begun to handle the message in time; the message is then withdrawn, and a
// handler that has begun is waited for to its end. Win32: the bound covers the handler's run too, a
// message that timed out may still be handled later (what lparam points to must stay valid), and a
// thread that the system finds hung fails at once. A window that does not exist gives the result 0
// and no error.
[[nodiscard]] std::error_code send_message_timeout(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                     std::intptr_t lparam, std::chrono::milliseconds timeout, std::intptr_t& result);

// Both windows exist and belong to one thread.
bool windows_share_a_thread(WindowHandle one, WindowHandle other);

// Queued, or invalid_window_handle when the window does not exist.
[[nodiscard]] std::error_code post_message(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                           std::intptr_t lparam);

// Handles every message pending for the calling thread's windows, then returns.
void process_messages();

// Handles only the sent messages pending for the calling thread, so a thread that waits for others can
// serve those that wait for it.
void process_sent_messages();

// Waits until a message is pending for the calling thread or the time has passed, and handles nothing
// (MsgWaitForMultipleObjectsEx): a thread that waits for something else in short rounds stays ready
// for its messages without spinning. Returns at once when a message is pending already.
void wait_for_messages(std::chrono::milliseconds timeout);

// Runs the calling thread's message loop until post_quit_message; returns the exit code it was given.
int run_message_loop();

// Ends the calling thread's message loop once the messages already queued are handled.
void post_quit_message(int exit_code);

}  // namespace tarvel::platform
