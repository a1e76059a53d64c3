#pragma once
// The HTTP server's sessions, under a lock of their own: found by identifier and only from the client
// address they started on, ended after a time without requests, and capped in number.
//
// When a new session needs room, one session ends, chosen so that no client can push the others out:
// - sessions that are not held go first; a held one (the program's latest answer to it asked for it
//   to be kept) ends only when every session is held;
// - of those, the new session's own address gives one up when it holds its share of the cap (a
//   quarter) or more, or when it holds as many as any other address; otherwise the address that holds
//   the most of them does, and of addresses that hold as many, the one whose longest idle session has
//   been idle longest;
// - of that address's, the longest idle ends.
// So a client that floods from one address ends only its own sessions once it holds its share, and
// before that only sessions of an address that holds more than it does.
//
// Each session keeps the program's record of it; a record that ends with its session is let go after
// the table's lock, since letting it go runs the program's code.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarvel/platform/http_server.h"

namespace tarvel::platform::detail {

class HttpSessions {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HttpSessions(std::size_t limit);

  void set_limit(std::size_t limit);  // at least 1
  std::size_t size() const;

  using Record = std::shared_ptr<HttpSessionRecord>;

  // The session of that identifier started from this address, with its record when asked for; its
  // idle time starts again. False when there is none.
  bool find(const std::string& id, const std::string& remote_host, Clock::time_point now, Record* record = nullptr);
  // Adds a session under a new identifier, keeping its record; false, and nothing changes, when the
  // identifier is taken. Sessions end to make room for it, as above.
  bool add(const std::string& id, const std::string& remote_host, Clock::time_point now, Record record = nullptr);
  // Whether the session is to be kept before others when room is needed, as its latest answer said;
  // its idle time starts again.
  void set_held(const std::string& id, bool held, Clock::time_point now);
  void touch(const std::string& id, Clock::time_point now);
  bool erase(const std::string& id);
  // Ends the sessions idle for longer than the time-out.
  void expire(Clock::time_point now, Clock::duration timeout);
  // Ends every session.
  void clear();

 private:
  using Ids = std::list<std::string>;  // longest idle first

  // An address's place among those that hold sessions of a kind: by how many it holds, then by how
  // long its longest idle one has been idle (its turn: the older, the smaller).
  struct Rank {
    std::size_t count;
    std::uint64_t oldest_turn;
    std::string host;
  };
  struct RankOrder {
    // The last is the address that holds the most, and of those that hold as many, the longest idle.
    bool operator()(const Rank& a, const Rank& b) const {
      return a.count != b.count ? a.count < b.count : a.oldest_turn > b.oldest_turn;
    }
  };
  using Ranks = std::set<Rank, RankOrder>;

  struct Address {
    Ids sessions[2];  // [held]
    std::optional<Ranks::iterator> rank[2];  // [held], while it holds sessions of that kind
    std::size_t size() const { return sessions[0].size() + sessions[1].size(); }
  };
  struct Session {
    std::string remote_host;
    Record record;
    Clock::time_point last_access;
    std::uint64_t turn;  // of its latest use, counted over the table: the order of idleness
    bool held = false;
    Ids::iterator in_idle_order;  // in idle_order_
    Ids::iterator in_address;     // in its address's sessions[held]
  };
  using Addresses = std::unordered_map<std::string, Address>;

  using Sessions = std::unordered_map<std::string, Session>;

  void make_latest(Session& session, Address& address, Clock::time_point now);
  // An entry for the address's rank among those that hold sessions of a kind, made before anything
  // changes, so that a step cannot fail half done.
  static Ranks::node_type place_for(const std::string& host);
  // Moves the address to its rank among those holding sessions of that kind after they changed,
  // taking `place` when it had none, and out of them when it holds none.
  void rerank(const std::string& host, Address& address, bool held, Ranks::node_type& place);
  // Under the lock; the record goes to `released`, to be let go after it.
  void remove(Sessions::iterator found, std::vector<Record>& released);
  void make_room_for(const std::string& remote_host, std::vector<Record>& released);

  mutable std::mutex mutex_;
  std::size_t limit_;
  Sessions sessions_;
  Addresses addresses_;
  Ids idle_order_;
  std::uint64_t turns_ = 0;
  // [held]: the addresses that hold sessions of that kind, by rank.
  Ranks ranks_[2];
};

}  // namespace tarvel::platform::detail
