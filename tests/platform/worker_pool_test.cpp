// The HTTP server's worker pool on its own: never more jobs at once than it has workers, the rest
// taken in the order they came, and a stop that drops (never runs) what no worker has begun while the
// jobs under way end.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::platform::detail {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 10s;

// Jobs that hold their worker until the gate opens, and what became of them.
class Jobs {
 public:
  // A job that notes its start, waits for the gate and notes its end. Its captures note, when they
  // go, the thread they went on, whether the job ran or not.
  WorkerPool::Job make(int index) {
    auto gone = std::shared_ptr<int>(new int(index), [this](int* p) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        destroyed_on_.push_back(std::this_thread::get_id());
      }
      delete p;
    });
    return [this, index, gone] {
      std::unique_lock<std::mutex> lock(mutex_);
      started_.push_back(index);
      peak_ = std::max(peak_, ++running_);
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }

  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True when so many jobs have started (or finished) within the bound.
  bool wait_started(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return started_.size() >= count; });
  }
  bool wait_finished(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return finished_ >= count; });
  }

  std::vector<int> started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  int peak() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }
  int finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }
  std::vector<std::thread::id> destroyed_on() {
    std::lock_guard<std::mutex> lock(mutex_);
    return destroyed_on_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<int> started_;
  int running_ = 0, peak_ = 0, finished_ = 0;
  std::vector<std::thread::id> destroyed_on_;
};

std::vector<int> first_indexes(int count) {
  std::vector<int> indexes(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) indexes[static_cast<std::size_t>(i)] = i;
  return indexes;
}

struct Case {
  int workers;
  int jobs;

  int busy() const { return std::min(workers, jobs); }  // workers that get a job at once
  std::string name() const { return std::to_string(workers) + " workers, " + std::to_string(jobs) + " jobs"; }
};
const Case kCases[] = {{1, 1}, {1, 5}, {2, 2}, {3, 10}, {4, 2}};

// Starts the case's workers and hands them the case's jobs; true once every busy worker has begun one.
bool fill(WorkerPool& pool, Jobs& jobs, const Case& c) {
  if (pool.start(static_cast<std::size_t>(c.workers)) != static_cast<std::size_t>(c.workers)) return false;
  for (int i = 0; i < c.jobs; ++i)
    if (!pool.submit(jobs.make(i))) return false;
  return jobs.wait_started(static_cast<std::size_t>(c.busy()));
}

TEST(WorkerPool, RunsAtMostOneJobPerWorkerAndTakesTheRestInTheOrderTheyCame) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name());
    Jobs jobs;
    {
      WorkerPool pool;
      ASSERT_TRUE(fill(pool, jobs, c));
      std::this_thread::sleep_for(50ms);  // room for a worker that should not be there to start one
      std::vector<int> begun = jobs.started();
      std::sort(begun.begin(), begun.end());
      EXPECT_EQ(begun, first_indexes(c.busy())) << "the first jobs that came, one on each worker";
      jobs.open();
      ASSERT_TRUE(jobs.wait_finished(c.jobs));
      EXPECT_EQ(jobs.peak(), c.busy());
      if (c.workers == 1) {
        EXPECT_EQ(jobs.started(), first_indexes(c.jobs));
      }
    }
    EXPECT_EQ(jobs.destroyed_on().size(), static_cast<std::size_t>(c.jobs));
  }
}

TEST(WorkerPool, AStopDropsTheJobsNoWorkerBeganAndLetsTheOthersEnd) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name());
    Jobs jobs;
    WorkerPool pool;
    ASSERT_TRUE(fill(pool, jobs, c));

    pool.begin_stop();
    // The dropped jobs are gone by now, on the thread that stopped the pool.
    const std::vector<std::thread::id> destroyed = jobs.destroyed_on();
    EXPECT_EQ(destroyed.size(), static_cast<std::size_t>(c.jobs - c.busy()));
    for (const std::thread::id& thread : destroyed) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_FALSE(pool.submit(jobs.make(c.jobs))) << "no job after the stop";
    EXPECT_FALSE(pool.wait_idle(20ms)) << "the begun jobs still hold their workers";

    jobs.open();
    EXPECT_TRUE(pool.wait_idle(kBound));
    pool.join();
    EXPECT_EQ(jobs.finished(), c.busy());
    EXPECT_EQ(jobs.started().size(), static_cast<std::size_t>(c.busy())) << "nothing dropped ever ran";
    EXPECT_EQ(jobs.destroyed_on().size(), static_cast<std::size_t>(c.jobs + 1));
  }
}

TEST(WorkerPool, EachWorkerStartsWithItsOwnSetUpAndOutlivesAJobThatThrows) {
  std::mutex mutex;
  std::set<std::thread::id> set_up;
  Jobs jobs;
  WorkerPool pool;
  EXPECT_FALSE(pool.submit([] {})) << "no job before there is a worker";
  ASSERT_EQ(pool.start(3, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    set_up.insert(std::this_thread::get_id());
  }),
            3u);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool.submit([] { throw std::runtime_error("a job's failure"); }));
  jobs.open();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool.submit(jobs.make(i)));
  ASSERT_TRUE(jobs.wait_finished(6));
  pool.begin_stop();
  ASSERT_TRUE(pool.wait_idle(kBound));
  pool.join();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(set_up.size(), 3u);
  EXPECT_EQ(set_up.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace tarvel::platform::detail
