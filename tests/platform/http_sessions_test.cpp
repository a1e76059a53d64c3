// The server's session table on its own: the address rule, the expiry, the cap and which session ends
// to make room, so that no address can push the sessions of another out, nor end a held one while
// any other is left.
#include "http_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::platform::detail {
namespace {

using Clock = HttpSessions::Clock;
using std::chrono::seconds;

// A session's record that writes its session's identifier down when it is let go, which happens when
// the session ends, however it ends.
struct Record : HttpSessionRecord {
  Record(std::string id, std::vector<std::string>& ended) : id(std::move(id)), ended(ended) {}
  ~Record() override { ended.push_back(id); }
  bool held() const override { return false; }
  const std::string id;
  std::vector<std::string>& ended;
};

// A table whose clock moves on by a second at each step, so idle order is plain; each session has a
// record, so what ends is seen.
struct Table {
  explicit Table(std::size_t limit) : sessions(limit) {}

  // Adds the session and gives the identifiers that ended for it.
  std::vector<std::string> add(const std::string& id, const std::string& host) {
    const std::size_t before = ended.size();
    EXPECT_TRUE(sessions.add(id, host, tick(), std::make_shared<Record>(id, ended))) << id;
    return {ended.begin() + static_cast<std::ptrdiff_t>(before), ended.end()};
  }
  // Those that a step ends, in no particular order.
  template <typename Step>
  std::set<std::string> ending(Step step) {
    const std::size_t before = ended.size();
    step();
    return {ended.begin() + static_cast<std::ptrdiff_t>(before), ended.end()};
  }
  Clock::time_point tick() { return now += seconds(1); }

  std::vector<std::string> ended;  // declared first: the table's records write into it as they go
  HttpSessions sessions;
  Clock::time_point now{};
};

std::string id_of(const char* host, int n) { return std::string(host) + "#" + std::to_string(n); }

TEST(HttpSessionsTable, FoundOnlyFromTheAddressItStartedOn) {
  Table table(8);
  table.add("a", "10.0.0.1");
  EXPECT_TRUE(table.sessions.find("a", "10.0.0.1", table.tick()));
  EXPECT_FALSE(table.sessions.find("a", "10.0.0.2", table.tick()));
  EXPECT_FALSE(table.sessions.find("b", "10.0.0.1", table.tick()));
  std::vector<std::string> refused;
  // An identifier taken stays its own: only the newcomer's record is let go.
  EXPECT_FALSE(table.sessions.add("a", "10.0.0.2", table.tick(), std::make_shared<Record>("newcomer", refused)));
  EXPECT_TRUE(table.ended.empty());
  EXPECT_TRUE(table.sessions.find("a", "10.0.0.1", table.tick()));
  EXPECT_EQ(table.sessions.size(), 1u);
}

// A session keeps the program's record while it lasts, and lets go of it however it ends.
TEST(HttpSessionsTable, ASessionKeepsItsRecordUntilItEnds) {
  Table table(2);
  table.add("erased", "10.0.0.1");
  table.add("pushed", "10.0.0.1");
  HttpSessions::Record found;
  EXPECT_TRUE(table.sessions.find("erased", "10.0.0.1", table.tick(), &found));
  EXPECT_EQ(static_cast<Record&>(*found).id, "erased");
  found.reset();
  EXPECT_TRUE(table.ended.empty()) << "kept while the sessions last";
  EXPECT_EQ(table.ending([&] { EXPECT_TRUE(table.sessions.erase("erased")); }), std::set<std::string>{"erased"});
  table.add("young", "10.0.0.1");
  EXPECT_EQ(table.add("room", "10.0.0.1"), std::vector<std::string>{"pushed"}) << "ended to make room";
  EXPECT_EQ(table.ending([&] { table.sessions.expire(table.now + seconds(2), seconds(2)); }),
            std::set<std::string>{"young"})
      << "idle too long";
  EXPECT_EQ(table.ending([&] { table.sessions.clear(); }), std::set<std::string>{"room"}) << "cleared";
}

TEST(HttpSessionsTable, SessionsIdleLongerThanTheTimeOutEnd) {
  Table table(8);
  table.add("old", "10.0.0.1");    // t = 1
  table.add("held", "10.0.0.1");   // t = 2
  table.sessions.set_held("held", true, table.now);
  table.add("used", "10.0.0.2");   // t = 3
  table.add("young", "10.0.0.2");  // t = 4
  table.sessions.touch("used", table.tick());  // t = 5
  // Idle since before t = 3 ends, held or not: idle is idle.
  EXPECT_EQ(table.ending([&] { table.sessions.expire(table.now + seconds(1), seconds(3)); }),
            (std::set<std::string>{"old", "held"}));
  EXPECT_EQ(table.sessions.size(), 2u);
  EXPECT_TRUE(table.sessions.find("young", "10.0.0.2", table.tick()));
  EXPECT_EQ(table.ending([&] { table.sessions.clear(); }), (std::set<std::string>{"used", "young"}));
  EXPECT_EQ(table.sessions.size(), 0u);
}

TEST(HttpSessionsTable, OneAddressAloneEndsItsLongestIdleAtTheLimit) {
  Table table(3);
  table.add("a", "10.0.0.1");
  table.add("b", "10.0.0.1");
  table.add("c", "10.0.0.1");
  table.sessions.touch("a", table.tick());
  EXPECT_EQ(table.add("d", "10.0.0.1"), std::vector<std::string>{"b"});
  EXPECT_EQ(table.add("e", "10.0.0.1"), std::vector<std::string>{"c"});
  EXPECT_EQ(table.sessions.size(), 3u);
  table.sessions.set_limit(1);  // a lower cap takes effect with the next new session
  const std::vector<std::string> ended = table.add("f", "10.0.0.1");
  EXPECT_EQ(std::set<std::string>(ended.begin(), ended.end()), (std::set<std::string>{"a", "d", "e"}));
  EXPECT_EQ(table.sessions.size(), 1u);
}

// A flood of new sessions from one address, beside a few sessions of others: the others all stay.
TEST(HttpSessionsTable, AFloodFromOneAddressEndsOnlyItsOwnSessions) {
  struct Case {
    const char* name;
    std::size_t limit;
    int others;  // sessions of each of two other addresses, made before the flood
  };
  for (const Case& c : {Case{"a few others", 16, 3}, Case{"others fill half", 16, 4}, Case{"large cap", 4096, 600}}) {
    Table table(c.limit);
    std::vector<std::string> kept;
    for (int n = 0; n < c.others; ++n) {
      for (const char* host : {"10.0.0.2", "10.0.0.3"}) {
        kept.push_back(id_of(host, n));
        table.add(kept.back(), host);
      }
    }
    for (int n = 0; n < 5000; ++n) {
      for (const std::string& ended : table.add(id_of("10.0.0.9", n), "10.0.0.9"))
        ASSERT_EQ(ended.rfind("10.0.0.9#", 0), 0u) << c.name << ": " << ended;
    }
    EXPECT_EQ(table.sessions.size(), c.limit) << c.name;
    for (const std::string& id : kept) {
      const std::string host = id.substr(0, id.find('#'));
      EXPECT_TRUE(table.sessions.find(id, host, table.tick())) << c.name << ": " << id;
    }
  }
}

// An address that came with the table full takes room from the address that holds the most, until it
// holds as many (or its share): it never brings another below itself.
TEST(HttpSessionsTable, ANewAddressTakesRoomFromTheAddressThatHoldsTheMost) {
  Table table(16);  // share: 4
  for (int n = 0; n < 10; ++n) table.add(id_of("10.0.0.1", n), "10.0.0.1");
  for (int n = 0; n < 6; ++n) table.add(id_of("10.0.0.2", n), "10.0.0.2");
  std::vector<std::string> ended;
  for (int n = 0; n < 100; ++n) {
    for (const std::string& id : table.add(id_of("10.0.0.3", n), "10.0.0.3")) ended.push_back(id);
  }
  // 10.0.0.3 took four of 10.0.0.1's oldest, then held its share and ended only its own.
  const std::vector<std::string> first(ended.begin(), ended.begin() + 4);
  EXPECT_EQ(first, (std::vector<std::string>{"10.0.0.1#0", "10.0.0.1#1", "10.0.0.1#2", "10.0.0.1#3"}));
  for (std::size_t i = 4; i < ended.size(); ++i) EXPECT_EQ(ended[i].rfind("10.0.0.3#", 0), 0u) << ended[i];
  for (int n = 0; n < 6; ++n) EXPECT_TRUE(table.sessions.find(id_of("10.0.0.2", n), "10.0.0.2", table.tick()));
  for (int n = 4; n < 10; ++n) EXPECT_TRUE(table.sessions.find(id_of("10.0.0.1", n), "10.0.0.1", table.tick()));
}

// Held sessions (logged in, or waiting for a zip) outlast every session that is not, of any address,
// the flooding address's own included; the latest answer's word counts.
TEST(HttpSessionsTable, HeldSessionsEndOnlyWhenNoOtherIsLeft) {
  Table table(8);
  table.add("admin", "10.0.0.1");
  table.sessions.set_held("admin", true, table.tick());
  table.add("zip", "10.0.0.9");  // behind the flooding address itself
  table.sessions.set_held("zip", true, table.tick());
  table.add("released", "10.0.0.2");
  table.sessions.set_held("released", true, table.tick());
  table.sessions.set_held("released", false, table.tick());  // logged out since: no longer held
  for (int n = 0; n < 1000; ++n) {
    for (const std::string& ended : table.add(id_of("10.0.0.9", n), "10.0.0.9")) {
      ASSERT_NE(ended, "admin");
      ASSERT_NE(ended, "zip");
    }
  }
  EXPECT_TRUE(table.sessions.find("admin", "10.0.0.1", table.tick()));
  EXPECT_TRUE(table.sessions.find("zip", "10.0.0.9", table.tick()));
  EXPECT_TRUE(table.sessions.find("released", "10.0.0.2", table.tick()));  // another address's, not held

  // Every session held: the longest idle of the address holding the most ends.
  Table full(3);
  for (const char* id : {"x1", "x2"}) {
    full.add(id, "10.0.0.1");
    full.sessions.set_held(id, true, full.tick());
  }
  full.add("y1", "10.0.0.2");
  full.sessions.set_held("y1", true, full.tick());
  EXPECT_EQ(full.add("z1", "10.0.0.3"), std::vector<std::string>{"x1"});
  // Now one not held exists (the new one): it goes before any held one, though it is the newest.
  EXPECT_EQ(full.add("z2", "10.0.0.3"), std::vector<std::string>{"z1"});
}

// Addresses that hold as many sessions as each other: the longest idle of theirs ends, whatever the
// addresses read as text. Logged-in users fill the table, an administrator who used the server a
// moment ago among them; new users keep logging in, each from an address of its own.
TEST(HttpSessionsTable, AmongTiedAddressesTheLongestIdleEnds) {
  for (const bool held : {true, false}) {
    Table table(8);
    std::vector<std::string> users;
    for (const char* host : {"127.1.0.7", "127.9.9.9", "127.1.0.1", "127.1.0.30", "127.1.0.4", "127.0.9.9",
                             "127.1.0.2", "127.1.0.5"}) {
      users.push_back(host);
      table.add(host, host);
      table.sessions.set_held(host, held, table.tick());
    }
    table.sessions.touch("127.9.9.9", table.tick());  // the administrator, just now
    users.erase(users.begin() + 1);
    users.push_back("127.9.9.9");
    std::vector<std::string> ended;
    for (int n = 0; n < 7; ++n) {
      const std::string host = "127.2.0." + std::to_string(n);
      ended.push_back(table.add(host, host).at(0));
      table.sessions.set_held(host, held, table.tick());
    }
    // The users in the order they were last seen, the administrator still there.
    EXPECT_EQ(ended, std::vector<std::string>(users.begin(), users.begin() + 7)) << "held " << held;
    EXPECT_TRUE(table.sessions.find("127.9.9.9", "127.9.9.9", table.tick())) << "held " << held;
  }
}

}  // namespace
}  // namespace tarvel::platform::detail
