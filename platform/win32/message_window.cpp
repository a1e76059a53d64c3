/*
 * Creates hidden message-only windows whose procedure hands close, copy-data, command and user
 * messages to a stored handler, and drives the thread's message queue. The procedure finds each
 * window's State through the window's user data, which it sets on WM_NCCREATE from the pointer
 * given to CreateWindowExA. A handler's exception is caught inside the procedure and kept for the
 * thread. The call into Windows that let the procedure run then throws it on: a send, a peek or a
 * dispatch. The window class is registered once per module, on the first window.
 */
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/message_hook.h"

#include <windows.h>

#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "backend/native_errors.h"
#include "procedure_exceptions.h"
#include "tarvel/platform/errors.h"

namespace tarvel::platform {

static_assert(kWmClose == WM_CLOSE && kWmCopyData == WM_COPYDATA && kWmCommand == WM_COMMAND && kWmUser == WM_USER);
// Equal size and offsets let a CopyData be passed by pointer wherever Windows expects a
// COPYDATASTRUCT.
static_assert(sizeof(CopyData) == sizeof(COPYDATASTRUCT));
static_assert(offsetof(CopyData, data) == offsetof(COPYDATASTRUCT, dwData));
static_assert(offsetof(CopyData, size) == offsetof(COPYDATASTRUCT, cbData));
static_assert(offsetof(CopyData, pointer) == offsetof(COPYDATASTRUCT, lpData));

struct MessageWindow::State {
  // Shared, so a handler that destroys its own window finishes on a live function.
  std::shared_ptr<const MessageHandler> handler;
  // Stays null until CreateWindowExA succeeds; the constructor throws in that case.
  HWND window = nullptr;
};

namespace {

constexpr char kClassName[] = "TarvelMessageWindow";

bool seen_by_handler(UINT message) {
  // Every other message below WM_USER goes to DefWindowProcA, including WM_NCCREATE, whose default
  // answer lets the window's creation go on.
  return message == WM_CLOSE || message == WM_COPYDATA || message == WM_COMMAND || message >= WM_USER;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries lpCreateParams, so the State pointer is stored
  // here before any later message reads it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // The value is 0 before WM_NCCREATE and after the destructor clears it, so such messages skip
  // the handler.
  auto* state = reinterpret_cast<MessageWindow::State*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (state && seen_by_handler(message)) {
    // Copied so that the handler outlives its State if it destroys its own window.
    std::shared_ptr<const MessageHandler> handler = state->handler;
    // When the handler throws, its exception is kept and 0 becomes the message's result.
    return detail::guarded_procedure<LRESULT>(0, [&] { return (*handler)(message, wparam, lparam); });
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The module that holds this code: the plug-in library and the host each register the class under
// their own instance, so neither depends on the other's copy of the layer.
HINSTANCE this_module() {
  HMODULE module = nullptr;
  // Finds the module that holds window_procedure without adding a reference, so nothing has to be
  // freed; on failure module stays null.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&window_procedure), &module);
  return module;
}

HINSTANCE window_class_instance() {
  // The static is initialized once, thread-safely; if the lambda throws, the next call tries the
  // registration again.
  static const HINSTANCE instance = [] {
    HINSTANCE module = this_module();
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = kClassName;
    // A class that is already registered under this instance counts as success.
    if (!RegisterClassExA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      throw std::system_error(detail::last_native_error(), "cannot register the message window class");
    return module;
  }();
  return instance;
}

// A pointer, as a thread_local of a type with a destructor crashes the mingw run time at the
// program's exit; one is made only while an exception is kept.
thread_local std::exception_ptr* kept_exception = nullptr;

}  // namespace

void detail::keep_procedure_exception() noexcept {
  // Only the first exception is kept; a later one is dropped while one waits. If the allocation
  // fails, nothing is kept.
  if (!kept_exception) kept_exception = new (std::nothrow) std::exception_ptr(std::current_exception());
}

void detail::throw_kept_procedure_exception() {
  if (!kept_exception) return;
  // The slot is freed and cleared before the rethrow, so procedures that run during the unwinding
  // can keep a new exception.
  const std::exception_ptr kept = std::move(*kept_exception);
  delete kept_exception;
  kept_exception = nullptr;
  std::rethrow_exception(kept);
}

MessageWindow::MessageWindow(MessageHandler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::make_shared<const MessageHandler>(std::move(handler));
  // HWND_MESSAGE makes a message-only window, so no size or style is needed. The heap-held State
  // keeps its address for the window's whole life.
  state_->window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class_instance(),
                                   state_.get());
  if (!state_->window) throw std::system_error(detail::last_native_error(), "cannot create the message window");
}

MessageWindow::~MessageWindow() {
  // Clearing the user data first makes the messages sent while the window is destroyed go to
  // DefWindowProcA rather than to a State that is about to be freed.
  SetWindowLongPtrA(state_->window, GWLP_USERDATA, 0);
  DestroyWindow(state_->window);
}

WindowHandle MessageWindow::handle() const { return state_->window; }

std::intptr_t send_message(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  // For a window on this thread, SendMessageA runs the procedure directly, so a kept exception
  // surfaces here.
  const LRESULT result = SendMessageA(static_cast<HWND>(window), message, wparam, lparam);
  detail::throw_kept_procedure_exception();
  return result;
}

std::error_code send_message_timeout(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                     std::intptr_t lparam, std::chrono::milliseconds timeout, std::intptr_t& result) {
  // A target that is already gone is no error: the result stays 0 and the code is empty.
  result = 0;
  HWND target = static_cast<HWND>(window);
  if (!IsWindow(target)) return {};
  DWORD_PTR answer = 0;
  // Cleared so that a failure which sets no error reads as 0, and is then taken for a timeout.
  SetLastError(0);
  const LRESULT sent = SendMessageTimeoutA(target, message, wparam, lparam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                           static_cast<UINT>(timeout.count()), &answer);
  const DWORD error = GetLastError();
  detail::throw_kept_procedure_exception();
  if (sent != 0) {
    result = static_cast<std::intptr_t>(answer);
    return {};
  }
  // A window destroyed during the wait also yields 0 and no error.
  if (!IsWindow(target)) return {};
  // A hung thread fails at once, with no error of its own.
  return error == 0 || error == ERROR_TIMEOUT ? std::error_code(SystemError::timeout) : detail::from_native_error(error);
}

bool windows_share_a_thread(WindowHandle one, WindowHandle other) {
  const HWND first = static_cast<HWND>(one);
  const HWND second = static_cast<HWND>(other);
  // Null or destroyed handles never share a thread.
  if (!first || !second || !IsWindow(first) || !IsWindow(second)) return false;
  return GetWindowThreadProcessId(first, nullptr) == GetWindowThreadProcessId(second, nullptr);
}

std::error_code post_message(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  HWND target = static_cast<HWND>(window);
  // A destroyed target reports invalid_window_handle instead of whatever PostMessageA would set.
  if (!IsWindow(target)) return SystemError::invalid_window_handle;
  if (!PostMessageA(target, message, wparam, lparam)) return detail::last_native_error();
  return {};
}

void process_messages() {
  MSG message;
  // Drains every queued message. A peek also runs pending sent messages, hence the check at the
  // top of the loop.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    detail::throw_kept_procedure_exception();  // of a sent message that the peek handled
    if (message.message == WM_QUIT) {
      // Left for the message loop that is to end on it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // A message the hook keeps is neither translated nor dispatched.
    if (detail::hook_keeps({message.hwnd, message.message, message.wParam, message.lParam})) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    detail::throw_kept_procedure_exception();
  }
  detail::throw_kept_procedure_exception();
}

void process_sent_messages() {
  MSG message;
  // Only runs pending sent messages; posted ones stay in the queue.
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  detail::throw_kept_procedure_exception();
}

void wait_for_messages(std::chrono::milliseconds timeout) {
  // Clamps the wait to 0 through 0x7FFFFFFF ms: -5 ms becomes 0, which only polls.
  const auto milliseconds = timeout.count() < 0 ? 0 : timeout.count() > 0x7FFFFFFF ? 0x7FFFFFFF : timeout.count();
  // MWMO_INPUTAVAILABLE returns at once if input is already queued, even input that was seen
  // before; the result is ignored.
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

int run_message_loop() {
  MSG message;
  // GetMessageA gives 0 on WM_QUIT and -1 on failure, and both end the loop. On WM_QUIT, wParam
  // holds the exit code that is returned.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    detail::throw_kept_procedure_exception();
    if (detail::hook_keeps({message.hwnd, message.message, message.wParam, message.lParam})) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    detail::throw_kept_procedure_exception();
  }
  detail::throw_kept_procedure_exception();
  return static_cast<int>(message.wParam);
}

void post_quit_message(int exit_code) { PostQuitMessage(exit_code); }

}  // namespace tarvel::platform
