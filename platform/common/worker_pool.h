#pragma once
// A fixed set of threads that run queued jobs, each job on one thread from start to end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::platform::detail {

class WorkerPool {
 public:
  using Job = std::function<void()>;

  WorkerPool() = default;
  ~WorkerPool();  // stops and joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts up to `threads` workers, each running `on_start` first; gives how many started (the system
  // may have fewer to give).
  std::size_t start(std::size_t threads, std::function<void()> on_start = {});
  // False, and the job is not kept, once stopping has begun.
  bool submit(Job job);
  // No new jobs; queued jobs that no worker has begun are dropped (destroyed on this thread).
  void begin_stop();
  // True once every worker has finished its job and left, within the time given.
  bool wait_idle(std::chrono::milliseconds timeout);
  void join();  // after begin_stop
  std::size_t size() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;      // a job arrived, or stop
  std::condition_variable left_;      // a worker left
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::size_t running_ = 0;           // workers that have not left
  std::function<void()> on_start_;
  std::vector<std::thread> threads_;
};

}  // namespace tarvel::platform::detail
