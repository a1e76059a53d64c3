#pragma once
// The HTTP server's sessions: found by identifier and only from the client address they started on,
// ended after a time without requests, and capped in number, the longest idle ending first when a new
// one needs room. Not locked: the server holds its own lock around every call.
#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvel::platform::detail {

class HttpSessions {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HttpSessions(std::size_t limit);

  void set_limit(std::size_t limit);  // at least 1
  std::size_t limit() const { return limit_; }
  std::size_t size() const { return sessions_.size(); }

  // The session of that identifier started from this address; its idle time starts again. False when
  // there is none.
  bool find(const std::string& id, const std::string& remote_host, Clock::time_point now);
  // Adds a session under a new identifier. The identifiers of the sessions that ended to make room for
  // it are appended to `ended`.
  void add(const std::string& id, const std::string& remote_host, Clock::time_point now,
           std::vector<std::string>& ended);
  bool contains(const std::string& id) const { return sessions_.count(id) != 0; }
  void touch(const std::string& id, Clock::time_point now);
  bool erase(const std::string& id);
  // Ends the sessions idle for longer than the time-out and appends their identifiers.
  void expire(Clock::time_point now, Clock::duration timeout, std::vector<std::string>& ended);
  // Ends every session and appends their identifiers.
  void clear(std::vector<std::string>& ended);

 private:
  struct Session {
    std::string remote_host;
    Clock::time_point last_access;
    std::list<std::string>::iterator place;  // in idle_order_
  };

  void make_latest(Session& session, Clock::time_point now);

  std::size_t limit_;
  std::unordered_map<std::string, Session> sessions_;
  std::list<std::string> idle_order_;  // longest idle first
};

}  // namespace tarvel::platform::detail
