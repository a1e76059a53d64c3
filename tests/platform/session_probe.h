#pragma once
// The record that the server tests give each session: it tells when the server lets go of it (the
// session has ended) and holds its session while a handler asks it to.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarvel/platform/http_server.h"

namespace tarvel::test {

// The identifiers of the sessions whose records have been let go, in order.
class EndedSessions {
 public:
  void add(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(id);
    changed_.notify_all();
  }
  std::vector<std::string> ids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  bool has(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
  }
  // True once the id's record has been let go, within a generous bound.
  bool wait_for(const std::string& id) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> ids_;
};

class SessionProbe : public platform::HttpSessionRecord {
 public:
  SessionProbe(std::string id, std::shared_ptr<EndedSessions> ended) : id_(std::move(id)), ended_(std::move(ended)) {}
  ~SessionProbe() override { ended_->add(id_); }
  bool held() const override { return hold; }

  std::atomic<bool> hold{false};

 private:
  const std::string id_;
  const std::shared_ptr<EndedSessions> ended_;
};

// The server makes a probe for each new session, reporting to `ended`.
inline void give_sessions_probes(platform::HttpServer& server, const std::shared_ptr<EndedSessions>& ended) {
  server.set_session_start([ended](const platform::HttpRequest& request) {
    return std::make_shared<SessionProbe>(request.session_id, ended);
  });
}

// The probe of the request's session; the server tests always give one.
inline SessionProbe& probe_of(const platform::HttpRequest& request) { return static_cast<SessionProbe&>(*request.session); }

}  // namespace tarvel::test
