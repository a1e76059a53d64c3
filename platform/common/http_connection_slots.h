#pragma once
// The server's connection slots, shared by client address so that no address can hold the slots that
// the others need:
// - an address holds at most its share of the cap (a quarter); one more connection from it is refused;
// - at the cap, a new connection takes the place of one that has not yet sent a whole request, of the
//   address that holds the most slots (of addresses that hold as many, the one whose connection has
//   waited longest), when that address holds more than the new connection's does; that connection,
//   the longest waiting of its address, is told to go. Otherwise the new one is refused.
// A connection whose request has come whole keeps its slot until it closes, so an answer being
// written is never cut for another. The table has no lock of its own: the server's guards it and
// every place in it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace tarvel::platform::detail {

template <class Owner>
class ConnectionSlots {
  struct Address;

 public:
  // A slot taken for a new connection on its way to becoming one; empty when none was given.
  class Slot {
   public:
    explicit operator bool() const { return address_ != nullptr; }

   private:
    friend class ConnectionSlots;
    Address* address_ = nullptr;
  };

  // A connection's hold on its slot, kept by the connection from its start to its end. It holds
  // nothing once released, or once a newcomer has taken its place.
  class Place {
   public:
    explicit Place(Slot slot) : address_(slot.address_) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    bool holds() const { return address_ != nullptr; }

   private:
    friend class ConnectionSlots;
    Address* address_;
    Owner* owner_ = nullptr;
    // Among its address's connections that wait for their requests, longest waiting first.
    Place* previous_ = nullptr;
    Place* next_ = nullptr;
    std::uint64_t since_ = 0;  // the turn in which it began to wait; 0: not waiting
  };

  struct Admission {
    Slot slot;                 // empty: the connection is refused
    Owner* displaced = nullptr;  // the connection whose place it took, to be told to go
  };

  // Before the first admission; at least 1.
  void set_limit(std::size_t limit) { limit_ = limit > 0 ? limit : 1; }
  std::size_t limit() const { return limit_; }

  // A slot for a new connection from that address, when it gets one.
  Admission admit(const std::string& host) {
    auto known = addresses_.find(host);
    const std::size_t own = known == addresses_.end() ? 0 : known->second.held;
    const std::size_t share = limit_ / 4 > 0 ? limit_ / 4 : 1;
    if (own >= share) return {};
    Place* victim = nullptr;
    if (held_ >= limit_) {
      if (ranks_.empty()) return {};
      Address& most = *ranks_.rbegin()->second;
      if (most.held <= own) return {};
      victim = most.first;
    }
    if (known == addresses_.end()) {
      // Made before anything changes, so that a step cannot fail half done.
      Ranks made;
      made.emplace(Rank{}, nullptr);
      auto parked = made.extract(made.begin());
      known = addresses_.emplace(host, Address{}).first;
      known->second.name = &known->first;
      known->second.parked = std::move(parked);
      known->second.parked.mapped() = &known->second;
    }
    Admission admission;
    if (victim) {
      admission.displaced = victim->owner_;
      Address& from = *victim->address_;
      stop_waiting(*victim);
      victim->address_ = nullptr;
      give_back(from);
    }
    Address& address = known->second;
    ++address.held;
    ++held_;
    rerank(address);
    admission.slot.address_ = &address;
    return admission;
  }

  // The connection holding the place waits for its request from now on, and may give its place up.
  void wait(Place& place, Owner& owner) {
    Address& address = *place.address_;
    place.owner_ = &owner;
    place.since_ = ++turns_;
    place.previous_ = address.last;
    (address.last ? address.last->next_ : address.first) = &place;
    address.last = &place;
    if (address.first == &place) rerank(address);
  }

  // Its request came (or the reading ended otherwise): the place can no longer be taken. False when
  // it was taken before.
  bool keep(Place& place) {
    if (!place.address_) return false;
    stop_waiting(place);
    return true;
  }

  void release(Place& place) {
    if (!place.address_) return;
    Address& address = *place.address_;
    stop_waiting(place);
    place.address_ = nullptr;
    give_back(address);
  }
  // A slot that never became a connection.
  void release(Slot slot) {
    if (slot.address_) give_back(*slot.address_);
  }

 private:
  struct Rank {
    std::size_t held = 0;
    std::uint64_t since = 0;  // of its longest waiting connection
  };
  struct RankOrder {
    // The last is the address that holds the most, and of those that hold as many, the one whose
    // connection has waited longest.
    bool operator()(const Rank& a, const Rank& b) const {
      return a.held != b.held ? a.held < b.held : a.since > b.since;
    }
  };
  // The addresses with a connection waiting for its request.
  using Ranks = std::map<Rank, Address*, RankOrder>;

  struct Address {
    const std::string* name = nullptr;  // its key in the table
    std::size_t held = 0;
    Place* first = nullptr;  // waiting for their requests, longest first
    Place* last = nullptr;
    std::optional<typename Ranks::iterator> rank;  // while one waits
    typename Ranks::node_type parked;               // its rank's entry while none waits
  };

  void stop_waiting(Place& place) {
    if (place.since_ == 0) return;
    Address& address = *place.address_;
    const bool was_first = address.first == &place;
    (place.previous_ ? place.previous_->next_ : address.first) = place.next_;
    (place.next_ ? place.next_->previous_ : address.last) = place.previous_;
    place.previous_ = place.next_ = nullptr;
    place.since_ = 0;
    if (was_first) rerank(address);
  }

  void give_back(Address& address) {
    --held_;
    if (--address.held == 0) {
      addresses_.erase(*address.name);  // none waits: its rank's entry is parked and goes with it
      return;
    }
    rerank(address);
  }

  // Moves the address to its rank after what it holds or its longest waiting connection changed, out
  // of the ranks when none waits.
  void rerank(Address& address) {
    typename Ranks::node_type node = address.rank ? ranks_.extract(*address.rank) : std::move(address.parked);
    address.rank.reset();
    if (!address.first) {
      address.parked = std::move(node);
      return;
    }
    node.key() = Rank{address.held, address.first->since_};
    address.rank = ranks_.insert(std::move(node)).position;
  }

  std::size_t limit_ = 1;
  std::size_t held_ = 0;
  std::uint64_t turns_ = 0;
  std::unordered_map<std::string, Address> addresses_;
  Ranks ranks_;
};

}  // namespace tarvel::platform::detail
