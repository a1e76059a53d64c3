#include "plugin/player/shared_fetch.h"

#include "plugin/player/winamp_requests.h"

namespace tarvel::plugin {

TPlayerAnswers SharedFetch::Get() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) {
    running_ = true;
    lock.unlock();
    return Lead(nullptr);
  }
  // A run is under way, begun before this caller asked: it waits for the next one.
  ++waiting_;
  if (next_) {
    const std::shared_future<TPlayerAnswers> outcome = next_->shared;
    lock.unlock();
    return outcome.get();
  }
  const std::shared_ptr<Run> run = std::make_shared<Run>();
  next_ = run;
  handed_over_.wait(lock, [this] { return handing_over_; });
  handing_over_ = false;
  next_.reset();
  waiting_ = 0;
  lock.unlock();
  return Lead(run);
}

TPlayerAnswers SharedFetch::Lead(const std::shared_ptr<Run>& run) {
  TPlayerAnswers answers;
  std::exception_ptr failure;
  try {
    answers = fetch_();
  } catch (...) {
    failure = std::current_exception();
  }
  if (run) {
    if (failure)
      run->outcome.set_exception(failure);
    else
      run->outcome.set_value(answers);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_)
      handing_over_ = true;  // running_ stays: callers from now on still join that next run
    else
      running_ = false;
  }
  handed_over_.notify_one();
  if (failure) std::rethrow_exception(failure);
  return answers;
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
