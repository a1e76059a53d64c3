/*
 * Keeps the application's title under a mutex so that any thread can read or change it, and
 * reports errors in a message box captioned with that title and owned by the application window.
 */
#include "tarvel/platform/application.h"

#include <mutex>

#include "backend/application_window.h"
#include "tarvel/platform/message_box.h"

namespace tarvel::platform {

namespace {
std::mutex title_mutex;
std::string title;
}  // namespace

void set_application_title(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(title_mutex);
    title = text;
  }
  // The window is retitled outside the lock, so the backend call never holds up readers of the
  // title.
  detail::retitle_application_window(text);
}

std::string application_title() {
  std::lock_guard<std::mutex> lock(title_mutex);
  return title;
}

void report_application_error(const std::string& text) {
  message_box(text + ".", application_title(), kMbOk | kMbIconError, application_window());
}

}  // namespace tarvel::platform
