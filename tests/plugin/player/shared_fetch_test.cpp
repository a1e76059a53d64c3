// The monitor's shared fetch: pages that ask while a fetch runs share the next one, never the one
// under way, so no page shows the player's state from before its request.
#include "plugin/player/shared_fetch.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvel::plugin {
namespace {

// A fetch whose runs are numbered from 1 (the number is the answer's ListPos) and each end only when
// the test lets them; a run may be told to fail.
class GatedFetch {
 public:
  TPlayerAnswers Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int run = ++begun_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= run; });
    if (failing_ == run) throw std::runtime_error("The player did not answer within 10 seconds.");
    TPlayerAnswers answers;
    answers.ListPos = run;
    answers.Title = "run " + std::to_string(run);
    return answers;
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

void WaitUntilWaiting(SharedFetch& shared, std::size_t callers) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shared.Waiting() < callers && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(shared.Waiting(), callers);
}

TEST(SharedFetch, CallersDuringARunShareTheNextRunNotThatOne) {
  GatedFetch fetch;
  SharedFetch shared([&] { return fetch.Run(); });
  auto first = std::async(std::launch::async, [&] { return shared.Get().ListPos; });
  fetch.WaitBegun(1);
  std::vector<std::future<int>> later;
  for (int i = 0; i < 5; ++i) later.push_back(std::async(std::launch::async, [&] { return shared.Get().ListPos; }));
  WaitUntilWaiting(shared, 5);
  fetch.Release(1);
  EXPECT_EQ(first.get(), 1);
  fetch.WaitBegun(2);
  fetch.Release(2);
  for (auto& each : later) EXPECT_EQ(each.get(), 2);
  EXPECT_EQ(fetch.Begun(), 2);  // six pages, two runs

  // A caller after every run has ended begins a run of its own.
  fetch.Release(3);
  EXPECT_EQ(shared.Get().ListPos, 3);
}

TEST(SharedFetch, AFailedRunFailsItsCallersAndTheNextCallerRunsAgain) {
  GatedFetch fetch;
  SharedFetch shared([&] { return fetch.Run(); });
  fetch.FailRun(2);
  auto first = std::async(std::launch::async, [&] { return shared.Get().ListPos; });
  fetch.WaitBegun(1);
  auto second = std::async(std::launch::async, [&] { return shared.Get().ListPos; });
  auto third = std::async(std::launch::async, [&] { return shared.Get().ListPos; });
  WaitUntilWaiting(shared, 2);
  fetch.Release(2);  // runs 1 and 2 end, the second failing
  EXPECT_EQ(first.get(), 1);
  EXPECT_THROW(second.get(), std::runtime_error);
  EXPECT_THROW(third.get(), std::runtime_error);
  fetch.Release(3);
  EXPECT_EQ(shared.Get().Title, "run 3");
}

}  // namespace
}  // namespace tarvel::plugin
