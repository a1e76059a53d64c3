#include "worker_pool.h"

#include "tarvel/platform/diagnostics.h"

namespace tarvel::platform::detail {

WorkerPool::~WorkerPool() {
  begin_stop();
  join();
}

std::size_t WorkerPool::start(std::size_t threads, std::function<void()> on_start) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    on_start_ = std::move(on_start);
  }
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
      }
      threads_.emplace_back([this] { run(); });
    } catch (...) {
      // The system has no more threads (or memory) to give: the pool works with those it has.
      static RareNote failures;
      failures.note_failure("HTTP server: starting a worker");
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      break;
    }
  }
  return threads_.size();
}

bool WorkerPool::submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || threads_.empty()) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::begin_stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  // Destroyed here, outside the lock: a job's captures may do work when they go.
  dropped.clear();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return left_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void WorkerPool::join() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void WorkerPool::run() {
  std::function<void()> on_start;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    on_start = on_start_;
  }
  try {
    if (on_start) on_start();
  } catch (...) {
    static RareNote failures;
    failures.note_failure("HTTP server: a worker's start");
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job's failure is its own; the worker goes on with the next.
      static RareNote failures;
      failures.note_failure("HTTP server: a worker's job");
    }
    job = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
  --running_;
  left_.notify_all();
}

}  // namespace tarvel::platform::detail
