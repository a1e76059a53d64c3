#pragma once
// POSIX's top-level windows: the layer's own forms and the application window, each with a title, a
// shown state and a procedure. A handle is the address of its entry, so it never meets the small
// numbers of the message windows.
#include <cstdint>
#include <functional>
#include <string>

#include "tarvel/platform/top_level_windows.h"

namespace tarvel::platform::detail {

// What a procedure address points to on POSIX.
struct Procedure {
  std::function<std::intptr_t(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam)>
      call;
};

// A procedure that handles nothing (the default one).
WindowProcedureAddress default_procedure();

WindowHandle add_top_level_window(const std::string& title);
void remove_top_level_window(WindowHandle window);
void retitle_top_level_window(WindowHandle window, const std::string& title);

}  // namespace tarvel::platform::detail
