// The server's connection slots on their own: an address's share, which connection gives up its place
// to a newcomer at the limit, and that one whose request has come keeps its own.
#include "http_connection_slots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvel::platform::detail {
namespace {

struct Client;
using Slots = ConnectionSlots<Client>;

struct Client {
  Client(std::string from, Slots::Slot slot) : host(std::move(from)), place(slot) {}
  std::string host;
  Slots::Place place;
};

// Clients that connect one after another; each that gets a slot waits for its request.
struct Table {
  explicit Table(std::size_t limit) { slots.set_limit(limit); }

  struct Connected {
    Client* client = nullptr;  // null: refused
    Client* displaced = nullptr;
  };
  Connected connect(const std::string& host) {
    const Slots::Admission admission = slots.admit(host);
    if (!admission.slot) return {nullptr, admission.displaced};
    clients.push_back(std::make_unique<Client>(host, admission.slot));
    slots.wait(clients.back()->place, *clients.back());
    return {clients.back().get(), admission.displaced};
  }
  // Connects `count` from the address; gives them in order.
  std::vector<Client*> connect(const std::string& host, int count) {
    std::vector<Client*> made;
    for (int i = 0; i < count; ++i) {
      const Connected connected = connect(host);
      EXPECT_NE(connected.client, nullptr) << host << " #" << i;
      EXPECT_EQ(connected.displaced, nullptr) << host << " #" << i;
      made.push_back(connected.client);
    }
    return made;
  }

  Slots slots;
  std::vector<std::unique_ptr<Client>> clients;
};

TEST(HttpConnectionSlots, AnAddressHoldsAtMostAQuarterOfTheLimit) {
  Table table(16);
  table.connect("10.0.0.1", 4);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table.connect("10.0.0.1").client, nullptr) << i;
  table.connect("10.0.0.2", 4);  // the others still get theirs
  table.slots.release(table.clients.front()->place);  // one of the first address's closes
  EXPECT_NE(table.connect("10.0.0.1").client, nullptr);
  EXPECT_EQ(table.connect("10.0.0.1").client, nullptr);
  // A limit under four still leaves every address one.
  Table small(3);
  small.connect("10.0.0.1", 1);
  EXPECT_EQ(small.connect("10.0.0.1").client, nullptr);
  small.connect("10.0.0.2", 1);
}

// At the limit a newcomer takes the place of the connection that has waited longest for its request,
// of the address that holds the most; of addresses that hold as many, the one whose connection has
// waited longest, whatever the addresses read as text.
TEST(HttpConnectionSlots, AtTheLimitTheAddressThatHoldsTheMostGivesUpItsLongestWaiting) {
  Table table(8);  // a share of 2
  const std::vector<Client*> c = table.connect("10.0.0.30", 2);
  const std::vector<Client*> a = table.connect("10.0.0.4", 2);
  const std::vector<Client*> b = table.connect("10.0.0.200", 2);
  const std::vector<Client*> d = table.connect("10.0.0.5", 1);
  table.connect("10.0.0.6", 1);
  struct Step {
    const char* host;
    Client* displaced;  // null: refused
  };
  const Step steps[] = {
      {"10.0.0.9", c[0]},   // three hold two: the longest waiting of them goes
      {"10.0.0.10", a[0]},  // two still hold two
      {"10.0.0.5", b[0]},   // holding one, it takes from one that holds two
      {"10.0.0.5", nullptr},  // now at its share
      {"10.0.0.11", d[0]},  // 10.0.0.5 holds the most now: its longest waiting goes
      {"10.0.0.12", c[1]},  // every address holds one: the longest waiting of all goes
      {"10.0.0.12", nullptr},  // holding one itself, as many as any other: refused
  };
  for (const Step& step : steps) {
    const Table::Connected connected = table.connect(step.host);
    EXPECT_EQ(connected.displaced, step.displaced) << step.host;
    EXPECT_EQ(connected.client != nullptr, step.displaced != nullptr) << step.host;
    if (step.displaced) {
      EXPECT_FALSE(step.displaced->place.holds()) << step.host;
      EXPECT_FALSE(table.slots.keep(step.displaced->place)) << "its request came after it gave up its place";
    }
  }
}

// A connection whose request has come keeps its slot, however many its address holds and however long
// it has been open: only one still waiting for its request gives up its place, and none is left, a
// newcomer is refused.
TEST(HttpConnectionSlots, OneWhoseRequestCameKeepsItsPlace) {
  Table table(8);
  const std::vector<Client*> answered = table.connect("10.0.0.1", 2);
  for (Client* client : answered) EXPECT_TRUE(table.slots.keep(client->place));
  const std::vector<Client*> b = table.connect("10.0.0.2", 2);
  EXPECT_TRUE(table.slots.keep(b[0]->place));
  for (const char* host : {"10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}) table.connect(host, 1);
  const Table::Connected first = table.connect("10.0.0.7");
  EXPECT_EQ(first.displaced, b[1]);  // not 10.0.0.1's, which hold as many and came before
  EXPECT_EQ(table.connect("10.0.0.7").client, nullptr);  // the others that wait hold one each
  for (const auto& client : table.clients)
    if (client->place.holds()) table.slots.keep(client->place);
  EXPECT_EQ(table.connect("10.0.0.8").client, nullptr);  // every answer keeps its place
  for (Client* client : answered) EXPECT_TRUE(client->place.holds());
  table.slots.release(answered[0]->place);
  const Table::Connected after = table.connect("10.0.0.8");
  EXPECT_NE(after.client, nullptr);
  EXPECT_EQ(after.displaced, nullptr);
}

}  // namespace
}  // namespace tarvel::platform::detail
