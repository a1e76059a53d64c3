/*
 * Keeps the one application window: application_window creates it on first call as a top-level
 * window titled application_title() and shows it without activating; destroying clears it, so the
 * next call creates another.
 */
#include "tarvel/platform/application.h"

#include "backend/application_window.h"
#include "tarvel/platform/top_level_windows.h"
#include "top_level_registry.h"

namespace tarvel::platform {

namespace {
WindowHandle window = nullptr;
}  // namespace

WindowHandle application_window() {
  if (window) return window;
  window = detail::add_top_level_window(application_title());
  show_window(window, ShowCommand::show_no_activate);
  return window;
}

void destroy_application_window() {
  if (window) detail::remove_top_level_window(window);
  window = nullptr;
}

namespace detail {
void retitle_application_window(const std::string& title) {
  if (window) retitle_top_level_window(window, title);
}
}  // namespace detail

}  // namespace tarvel::platform
