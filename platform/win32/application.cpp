/*
 * Creates on demand the single Win32 application window, remembered in a file-level handle. The
 * window class is registered once, with the default procedure and icon resource 1, falling back to
 * the stock application icon. The window is made again whenever the remembered handle no longer
 * names a live window. Destroying the window forgets the handle, and retitling does nothing until
 * a window exists.
 */
#include "tarvel/platform/application.h"

#include <windows.h>

#include <stdexcept>

#include "backend/application_window.h"

namespace tarvel::platform {

namespace {

constexpr char kClassName[] = "TarvelApplication";
HWND window = nullptr;

void register_class() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
  if (!window_class.hIcon) window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  window_class.lpszClassName = kClassName;
  // A class that already exists, for example one registered by an earlier call that did not set
  // the flag, is accepted.
  if (!RegisterClassExA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw std::runtime_error("cannot register the application window class");
  registered = true;
}

}  // namespace

WindowHandle application_window() {
  // IsWindow catches a window destroyed behind this code's back, so a dead handle is replaced by a
  // new window.
  if (window && IsWindow(window)) return window;
  register_class();
  // As the class library makes it: a captioned pop-up of no size in the middle of the screen.
  window = CreateWindowExA(0, kClassName, application_title().c_str(),
                           WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                           GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) throw std::runtime_error("cannot create the application window");
  // The window is shown without taking the activation from whatever window has it.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

void destroy_application_window() {
  if (window) DestroyWindow(window);
  window = nullptr;
}

namespace detail {
void retitle_application_window(const std::string& title) {
  // Without a window nothing changes; the title is read from application_title when the window is
  // created.
  if (window) SetWindowTextA(window, title.c_str());
}
}  // namespace detail

}  // namespace tarvel::platform
