#pragma once
// The runs of a fetch that a test lets end one by one: numbered from 1, each ends only once the test has
// released it, and a run may be told to fail as a player that does not answer fails it.
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace tarvel::plugin::testing {

class GatedRuns {
 public:
  // The next run's number, once the test has released it.
  int Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int run = ++begun_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= run; });
    if (failing_ == run) throw std::runtime_error("The player did not answer within 10 seconds.");
    return run;
  }
  void WaitBegun(int run) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return begun_ >= run; });
  }
  void Release(int run) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = run;
    changed_.notify_all();
  }
  void FailRun(int run) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = run;
  }
  int Begun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return begun_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  int released_ = 0;
  int failing_ = 0;
};

}  // namespace tarvel::plugin::testing
