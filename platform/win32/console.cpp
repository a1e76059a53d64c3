#include "tarvel/platform/console.h"

#include <windows.h>

#include <atomic>
#include <utility>

namespace tarvel::platform {
namespace {

std::function<void()> stop_callback;
std::atomic<bool> stopped{false};

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (!stopped.exchange(true) && stop_callback) stop_callback();
  return TRUE;
}

}  // namespace

void watch_stop_requests(std::function<void()> on_stop) {
  stop_callback = std::move(on_stop);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace tarvel::platform
