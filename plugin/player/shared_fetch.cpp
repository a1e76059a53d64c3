#include "plugin/player/shared_fetch.h"

#include "plugin/player/winamp_requests.h"

namespace tarvel::plugin {

TPlayerAnswers SharedFetch::Get() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The first run that begins from now on: the next one when a run is under way (it began before
  // this caller asked), else the one this caller begins itself.
  const std::uint64_t wanted = begun_ + 1;
  while (ended_ < wanted) {
    if (!running_) {
      running_ = true;
      const std::uint64_t run = ++begun_;
      lock.unlock();
      TPlayerAnswers answers;
      std::exception_ptr failure;
      try {
        answers = fetch_();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      answers_ = answers;
      failure_ = failure;
      ended_ = run;
      running_ = false;
      lock.unlock();
      finished_.notify_all();
      if (failure) std::rethrow_exception(failure);
      return answers;
    }
    ++waiting_;
    finished_.wait(lock);
    --waiting_;
  }
  // That run or a later one, begun after this caller asked just the same.
  if (failure_) std::rethrow_exception(failure_);
  return answers_;
}

std::size_t SharedFetch::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

TPlayerAnswers AskPlayerForMonitor() {
  static SharedFetch shared([] {
    TPlayerAnswers answers;
    answers.ListPos = static_cast<std::int32_t>(SendWinampIpc(IPC_GETLISTPOS, 0));
    answers.Title = SendWinampIpcText(IPC_GETPLAYLISTTITLE,
                                      static_cast<std::uintptr_t>(static_cast<std::intptr_t>(answers.ListPos)));
    answers.OutputTime = static_cast<std::int32_t>(SendWinampIpc(IPC_GETOUTPUTTIME, 0));
    answers.TrackLength = static_cast<std::int32_t>(SendWinampIpc(IPC_GETOUTPUTTIME, 1));
    answers.Kbps = static_cast<std::int32_t>(SendWinampIpc(IPC_GETINFO, 1));
    return answers;
  });
  return shared.Get();
}

}  // namespace tarvel::plugin
