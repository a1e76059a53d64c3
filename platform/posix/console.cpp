#include "tarvel/platform/console.h"

#include <csignal>
#include <pthread.h>
#include <thread>

#include "backend/native_errors.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"

namespace tarvel::platform {

std::error_code watch_stop_requests(std::function<void()> on_stop) {
  // Blocked in every thread started after this, so that only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (const int failure = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) return detail::from_native_error(failure);
  try {
    std::thread([signals, on_stop = std::move(on_stop)] {
      int received = 0;
      if (sigwait(&signals, &received) != 0) return;
      try {
        on_stop();
      } catch (...) {
        // The program's own function: what it throws must not end the program from this thread.
        static RareNote failures;
        failures.note_failure("the stop on a signal");
      }
    }).detach();
  } catch (const std::system_error& failure) {
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return system_error_code(windows_error_of_errno(failure.code().value()));
  }
  return {};
}

std::error_code fail_writes_past_size_limit() {
  struct sigaction ignored = {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  if (::sigaction(SIGXFSZ, &ignored, nullptr) != 0) return detail::last_native_error();
  return {};
}

}  // namespace tarvel::platform
