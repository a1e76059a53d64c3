#include "tarvel/platform/console.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace tarvel::platform {

void watch_stop_requests(std::function<void()> on_stop) {
  // Blocked in every thread started after this, so that only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, on_stop = std::move(on_stop)] {
    int received = 0;
    if (sigwait(&signals, &received) == 0) on_stop();
  }).detach();
}

}  // namespace tarvel::platform
