#pragma once
// Top-level windows as the desktop sees them, and the window procedure behind a window, which a
// program may take over. On Win32 these are the system's own calls (FindWindowW, ShowWindow,
// GetWindowLongPtrW and SetWindowLongPtrW with GWLP_WNDPROC, CallWindowProcW) on any window. POSIX has
// no desktop: the windows are the layer's own forms and the application window, with a title, a shown
// state and a procedure each, and showing or hiding one sends it kWmShowWindow through its procedure
// first, as Win32 does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// The first top-level window whose title is exactly the text; null when there is none.
WindowHandle find_top_level_window(const std::string& title);

// ShowWindow's commands, with the values Windows gives them.
enum class ShowCommand { hide = 0, show_normal = 1, show_no_activate = 4, restore = 9 };
void show_window(WindowHandle window, ShowCommand command);
bool window_visible(WindowHandle window);

// A window procedure, as an address that can be kept and put back. Null: none.
using WindowProcedureAddress = const void*;
WindowProcedureAddress window_procedure(WindowHandle window);
void set_window_procedure(WindowHandle window, WindowProcedureAddress procedure);
std::intptr_t call_window_procedure(WindowProcedureAddress procedure, WindowHandle window, unsigned message,
                                    std::uintptr_t wparam, std::intptr_t lparam);

// A window procedure made for one handler, as the class library makes one for a method of an object.
// It lives as long as this object; a program has a few dozen at most (more throws std::runtime_error).
class WindowProcedureStub {
 public:
  using Handler = std::function<std::intptr_t(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                              std::intptr_t lparam)>;
  explicit WindowProcedureStub(Handler handler);
  ~WindowProcedureStub();
  WindowProcedureStub(const WindowProcedureStub&) = delete;
  WindowProcedureStub& operator=(const WindowProcedureStub&) = delete;

  WindowProcedureAddress address() const { return address_; }

 private:
  int slot_;
  WindowProcedureAddress address_;
};

}  // namespace tarvel::platform
