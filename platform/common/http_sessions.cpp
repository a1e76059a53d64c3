#include "http_sessions.h"

#include <algorithm>

namespace tarvel::platform::detail {

HttpSessions::HttpSessions(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

void HttpSessions::set_limit(std::size_t limit) { limit_ = std::max<std::size_t>(limit, 1); }

void HttpSessions::make_latest(Session& session, Clock::time_point now) {
  session.last_access = now;
  idle_order_.splice(idle_order_.end(), idle_order_, session.place);
}

bool HttpSessions::find(const std::string& id, const std::string& remote_host, Clock::time_point now) {
  auto found = sessions_.find(id);
  if (found == sessions_.end() || found->second.remote_host != remote_host) return false;
  make_latest(found->second, now);
  return true;
}

void HttpSessions::add(const std::string& id, const std::string& remote_host, Clock::time_point now,
                       std::vector<std::string>& ended) {
  while (sessions_.size() >= limit_ && !idle_order_.empty()) {
    ended.push_back(idle_order_.front());
    sessions_.erase(idle_order_.front());
    idle_order_.pop_front();
  }
  idle_order_.push_back(id);
  try {
    sessions_[id] = Session{remote_host, now, std::prev(idle_order_.end())};
  } catch (...) {
    idle_order_.pop_back();
    throw;
  }
}

void HttpSessions::touch(const std::string& id, Clock::time_point now) {
  auto found = sessions_.find(id);
  if (found != sessions_.end()) make_latest(found->second, now);
}

bool HttpSessions::erase(const std::string& id) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return false;
  idle_order_.erase(found->second.place);
  sessions_.erase(found);
  return true;
}

void HttpSessions::expire(Clock::time_point now, Clock::duration timeout, std::vector<std::string>& ended) {
  while (!idle_order_.empty()) {
    auto oldest = sessions_.find(idle_order_.front());
    if (now - oldest->second.last_access <= timeout) break;
    ended.push_back(oldest->first);
    sessions_.erase(oldest);
    idle_order_.pop_front();
  }
}

void HttpSessions::clear(std::vector<std::string>& ended) {
  ended.insert(ended.end(), idle_order_.begin(), idle_order_.end());
  sessions_.clear();
  idle_order_.clear();
}

}  // namespace tarvel::platform::detail
