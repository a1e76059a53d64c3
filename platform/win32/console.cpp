#include "tarvel/platform/console.h"
#include "tarvel/platform/diagnostics.h"

#include <windows.h>

#include <atomic>
#include <utility>

#include "backend/native_errors.h"

namespace tarvel::platform {
namespace {

std::function<void()> stop_callback;
std::atomic<bool> stopped{false};

// Runs on a thread that the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  try {
    if (!stopped.exchange(true) && stop_callback) stop_callback();
  } catch (...) {
    // The program's own function: what it throws must not reach the system.
    static RareNote failures;
    failures.note_failure("the stop on a console event");
  }
  return TRUE;
}

}  // namespace

std::error_code watch_stop_requests(std::function<void()> on_stop) {
  stop_callback = std::move(on_stop);
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) return detail::last_native_error();
  return {};
}

std::error_code fail_writes_past_size_limit() { return {}; }

}  // namespace tarvel::platform
