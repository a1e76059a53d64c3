/*
 * Keeps each session in linked views under one lock: the table by identifier, one list of all
 * identifiers with the longest idle first, and for each address two such lists, one per kind (held
 * or not). Each address is also ranked in a set per kind, by how many sessions it holds and how
 * old its oldest is. A change moves a session's list entries through the iterators it keeps, then
 * calls rerank so the address's rank matches its lists. add and set_held make a rank node first
 * with place_for, so the linking that follows cannot fail halfway.
 */
#include "http_sessions.h"

#include <algorithm>
#include <iterator>

namespace tarvel::platform::detail {

// A limit of 0 becomes 1, so add always has room to make.
HttpSessions::HttpSessions(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

void HttpSessions::set_limit(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = std::max<std::size_t>(limit, 1);
}

std::size_t HttpSessions::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

void HttpSessions::make_latest(Session& session, Address& address, Clock::time_point now) {
  session.last_access = now;
  session.turn = ++turns_;
  // Splicing keeps the session's stored iterators valid, so it moves to the back of both lists,
  // the most recently used end, without a lookup.
  idle_order_.splice(idle_order_.end(), idle_order_, session.in_idle_order);
  Ids& own = address.sessions[session.held];
  own.splice(own.end(), own, session.in_address);
  Ranks::node_type none;
  // The address already has a rank of this kind, since the session is in its list; its oldest turn
  // changes when this session was at the front.
  rerank(session.remote_host, address, session.held, none);
}

HttpSessions::Ranks::node_type HttpSessions::place_for(const std::string& host) {
  Ranks made;
  made.insert({0, 0, host});
  // The node is allocated here, in a throwaway set, so inserting it later only links it.
  return made.extract(made.begin());
}

void HttpSessions::rerank(const std::string& host, Address& address, bool held, Ranks::node_type& place) {
  Ranks& ranks = ranks_[held];
  std::optional<Ranks::iterator>& rank = address.rank[held];
  // The address's old node is reused when there is one; an address with no rank of this kind must
  // come with a non-empty place.
  Ranks::node_type node = rank ? ranks.extract(*rank) : std::move(place);
  rank.reset();
  const Ids& own = address.sessions[held];
  // With no sessions of the kind left, the node is dropped here and the address leaves this set.
  if (own.empty()) return;
  // Turns are never reused, so no two addresses tie on oldest_turn and the insert always places
  // the node.
  node.value() = {own.size(), sessions_.at(own.front()).turn, host};
  rank = ranks.insert(std::move(node)).position;
}

bool HttpSessions::find(const std::string& id, const std::string& remote_host, Clock::time_point now,
                        Record* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(id);
  // A known identifier used from another address counts as absent, and its idle time is left
  // alone.
  if (found == sessions_.end() || found->second.remote_host != remote_host) return false;
  make_latest(found->second, addresses_.at(remote_host), now);
  if (record) *record = found->second.record;
  return true;
}

void HttpSessions::remove(Sessions::iterator found, std::vector<Record>& released) {
  Session& session = found->second;
  if (session.record) released.push_back(std::move(session.record));
  auto address = addresses_.find(session.remote_host);
  address->second.sessions[session.held].erase(session.in_address);
  idle_order_.erase(session.in_idle_order);
  // Saved before the erase takes the session, which is also why rerank takes the host from the
  // address's key.
  const bool held = session.held;
  sessions_.erase(found);
  Ranks::node_type none;
  rerank(address->first, address->second, held, none);
  if (address->second.size() == 0) addresses_.erase(address);
}

void HttpSessions::make_room_for(const std::string& remote_host, std::vector<Record>& released) {
  const bool held = ranks_[0].empty();  // held sessions only when every session is held
  const auto own = addresses_.find(remote_host);
  const std::size_t own_total = own == addresses_.end() ? 0 : own->second.size();
  const std::size_t own_kind = own == addresses_.end() ? 0 : own->second.sessions[held].size();
  const std::size_t share = std::max<std::size_t>(limit_ / 4, 1);
  // Not empty: this runs only while sessions exist, and every session's address is ranked in its
  // kind's set.
  const Rank& top = *ranks_[held].rbegin();
  // With limit 8 the share is 2: if the new session's address A holds 1 unheld and B holds 3, B's
  // longest idle ends; once A holds 2 in all, A gives up its own.
  const std::string& giver = own_kind > 0 && (own_total >= share || own_kind >= top.count) ? remote_host : top.host;
  // A copy: the address's entry may go with its last session.
  const std::string id = addresses_.at(giver).sessions[held].front();
  remove(sessions_.find(id), released);
}

bool HttpSessions::add(const std::string& id, const std::string& remote_host, Clock::time_point now, Record record) {
  std::vector<Record> released;  // declared before the lock, so let go after it
  std::lock_guard<std::mutex> lock(mutex_);
  if (sessions_.count(id) != 0) return false;
  while (sessions_.size() >= limit_ && !sessions_.empty()) make_room_for(remote_host, released);
  // What the new session needs is made first; then it is linked in by steps that cannot fail.
  Ids idle{id}, own{id};
  const auto known = addresses_.find(remote_host);
  Ranks::node_type place =
      known == addresses_.end() || known->second.sessions[false].empty() ? place_for(remote_host) : Ranks::node_type();
  Address& address = known != addresses_.end() ? known->second : addresses_[remote_host];
  Sessions::iterator placed;
  try {
    placed = sessions_.emplace(id, Session{remote_host, std::move(record), now, ++turns_, false, {}, {}}).first;
  } catch (...) {
    // Only an entry that was just made for this add, and so is still empty, is taken out again.
    if (address.size() == 0) addresses_.erase(remote_host);
    throw;
  }
  placed->second.in_idle_order = idle.begin();
  placed->second.in_address = own.begin();
  idle_order_.splice(idle_order_.end(), idle);
  address.sessions[false].splice(address.sessions[false].end(), own);
  rerank(remote_host, address, false, place);
  return true;
}

void HttpSessions::set_held(const std::string& id, bool held, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  Session& session = found->second;
  Address& address = addresses_.at(session.remote_host);
  if (session.held != held) {
    // Needed only when the address holds none of the new kind and so has no rank in that set.
    Ranks::node_type place = address.sessions[held].empty() ? place_for(session.remote_host) : Ranks::node_type();
    Ranks::node_type none;
    Ids& from = address.sessions[session.held];
    Ids& to = address.sessions[held];
    to.splice(to.end(), from, session.in_address);
    // The old kind's rank is fixed first, while session.held still names the list the session
    // left.
    rerank(session.remote_host, address, session.held, none);
    session.held = held;
    rerank(session.remote_host, address, held, place);
  }
  // This runs even when the kind is unchanged, so every set_held restarts the idle time.
  make_latest(session, address, now);
}

void HttpSessions::touch(const std::string& id, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(id);
  if (found != sessions_.end()) make_latest(found->second, addresses_.at(found->second.remote_host), now);
}

bool HttpSessions::erase(const std::string& id) {
  std::vector<Record> released;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return false;
  remove(found, released);
  return true;
}

void HttpSessions::expire(Clock::time_point now, Clock::duration timeout) {
  std::vector<Record> released;
  std::lock_guard<std::mutex> lock(mutex_);
  while (!idle_order_.empty()) {
    auto oldest = sessions_.find(idle_order_.front());
    // With a 30 s time-out, a front session idle 31 s ends and one idle 10 s stops the scan.
    if (now - oldest->second.last_access <= timeout) break;
    remove(oldest, released);
  }
}

void HttpSessions::clear() {
  std::vector<Record> released;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, session] : sessions_)
    if (session.record) released.push_back(std::move(session.record));
  sessions_.clear();
  addresses_.clear();
  idle_order_.clear();
  ranks_[0].clear();
  ranks_[1].clear();
}

}  // namespace tarvel::platform::detail
