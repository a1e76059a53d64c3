// The monitor's shared fetch: pages that ask while a fetch runs share the next one, never the one
// under way, so no page shows the player's state from before its request; the fetches run on the
// player's thread, one after another.
#include "plugin/player/shared_fetch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.h"
#include "gated_runs.h"

namespace tarvel::plugin {
namespace {

// A fetch whose runs are numbered from 1 (the number is the answer's ListPos) and each end only when
// the test lets them; a run may be told to fail.
class GatedFetch : public testing::GatedRuns {
 public:
  TPlayerAnswers Run() {
    const int run = Next();
    TPlayerAnswers answers;
    answers.ListPos = run;
    answers.Title = "run " + std::to_string(run);
    return answers;
  }
};

// Stands for the player's thread: runs what is handed to it one after another, and the hand-over
// returns once it has run, as a sent message does.
class PlayerThread {
 public:
  PlayerThread() : thread_([this] { Run(); }) {}
  ~PlayerThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Send(std::function<void()> task) {
    std::promise<void> done;
    std::future<void> handled = done.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back([&] {
        task();
        done.set_value();
      });
    }
    changed_.notify_all();
    handled.get();
  }
  SharedFetch::HandOver HandOver() {
    return [this](SharedFetch& shared) {
      ++handed_over_;
      Send([&shared] { shared.Serve(); });
    };
  }
  // The runs handed over so far, the one whose opener still waits for this thread included.
  int HandedOver() const { return handed_over_; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::atomic<int> handed_over_{0};
  std::thread thread_;
};

// Callers of Get, each on a thread of its own, counted as they ask. What a caller joins cannot be seen
// from outside before its run ends; one counted is inside Get a few instructions later, and joins the
// run that is open then. So a test lets the run before go only once every caller has been counted and
// the open run's opener has handed it over: that run is taken only after the one before has ended.
class Callers {
 public:
  explicit Callers(SharedFetch& shared) : shared_(shared) {}
  std::future<TPlayerAnswers> Ask() {
    return std::async(std::launch::async, [this] {
      ++asking_;
      return shared_.Get();
    });
  }
  // Until that many have asked and the condition holds.
  void WaitAsking(int callers, const std::function<bool()>& condition = [] { return true; }) {
    ASSERT_TRUE(test::eventually([&] { return asking_ >= callers && condition(); }, std::chrono::seconds(10),
                                 std::chrono::milliseconds(1)));
  }

 private:
  SharedFetch& shared_;
  std::atomic<int> asking_{0};
};

TEST(SharedFetch, CallersDuringARunShareTheNextRunNotThatOne) {
  GatedFetch fetch;
  PlayerThread player;
  SharedFetch shared([&] { return fetch.Run(); }, player.HandOver());
  Callers callers(shared);
  auto first = callers.Ask();
  fetch.WaitBegun(1);
  std::vector<std::future<TPlayerAnswers>> later;
  for (int i = 0; i < 5; ++i) later.push_back(callers.Ask());
  callers.WaitAsking(6, [&] { return player.HandedOver() == 2; });
  fetch.Release(1);
  EXPECT_EQ(first.get().ListPos, 1);
  fetch.WaitBegun(2);
  fetch.Release(2);
  for (auto& each : later) EXPECT_EQ(each.get().ListPos, 2);
  EXPECT_EQ(fetch.Begun(), 2);  // six pages, two runs
  EXPECT_EQ(player.HandedOver(), 2);

  // A caller after every run has ended begins a run of its own.
  fetch.Release(3);
  EXPECT_EQ(shared.Get().ListPos, 3);
}

TEST(SharedFetch, AFailedRunFailsItsCallersAndTheNextCallerRunsAgain) {
  GatedFetch fetch;
  PlayerThread player;
  SharedFetch shared([&] { return fetch.Run(); }, player.HandOver());
  fetch.FailRun(2);
  Callers callers(shared);
  auto first = callers.Ask();
  fetch.WaitBegun(1);
  auto second = callers.Ask();
  auto third = callers.Ask();
  callers.WaitAsking(3, [&] { return player.HandedOver() == 2; });
  fetch.Release(2);  // runs 1 and 2 end, the second failing
  EXPECT_EQ(first.get().ListPos, 1);
  EXPECT_THROW(second.get(), std::runtime_error);
  EXPECT_THROW(third.get(), std::runtime_error);
  EXPECT_EQ(player.HandedOver(), 2) << "the second and third shared one run";
  fetch.Release(3);
  EXPECT_EQ(shared.Get().Title, "run 3");
}

// No thread took the run (the player is quitting, or no form is there): its opener fetches it.
TEST(SharedFetch, ARunThatNoThreadTookIsFetchedByItsOpener) {
  int fetches = 0;
  SharedFetch shared(
      [&] {
        TPlayerAnswers answers;
        answers.ListPos = ++fetches;
        return answers;
      },
      [](SharedFetch&) {});
  EXPECT_EQ(shared.Get().ListPos, 1);
  EXPECT_EQ(shared.Get().ListPos, 2);
}

// The player's thread did not take the run up in time: every caller of that run gets the error, and
// the next caller opens a new run, handed over again.
TEST(SharedFetch, AHandOverThatTimesOutFailsItsRunAndTheNextRunIsHandedOverAgain) {
  GatedFetch fetch;
  std::promise<void> entered;
  std::promise<void> give_up;
  std::shared_future<void> giving_up = give_up.get_future().share();
  int hand_overs = 0;
  SharedFetch shared([&] { return fetch.Run(); }, [&](SharedFetch& self) {
    if (++hand_overs == 1) {
      entered.set_value();
      giving_up.wait();
      throw std::runtime_error("The player did not answer within 10 seconds.");
    }
    self.Serve();
  });
  Callers callers(shared);
  auto opener = callers.Ask();
  entered.get_future().wait();
  auto joined = callers.Ask();
  callers.WaitAsking(2);
  give_up.set_value();
  EXPECT_THROW(opener.get(), std::runtime_error);
  EXPECT_THROW(joined.get(), std::runtime_error);
  EXPECT_EQ(fetch.Begun(), 0);
  fetch.Release(1);
  EXPECT_EQ(shared.Get().ListPos, 1);
  EXPECT_EQ(hand_overs, 2);
}

}  // namespace
}  // namespace tarvel::plugin
