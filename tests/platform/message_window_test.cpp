#include "tarvel/platform/message_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tarvel/platform/errors.h"
#include "eventually.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 10s;

// Ends the program when a test hangs, so a hang fails the run instead of blocking it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: the test did not finish within %d s\n", static_cast<int>(limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

struct Handled {
  unsigned message;
  std::uintptr_t wparam;
  std::thread::id thread;
  int depth;  // how many handlers of the window were running, this one included
};

// A window that records what its handler saw; extra work for one message can be hooked in.
class RecordingWindow {
 public:
  RecordingWindow()
      : window_([this](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
          ++depth_;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            handled_.push_back(Handled{message, wparam, std::this_thread::get_id(), depth_});
          }
          std::intptr_t result = hook_ ? hook_(message, wparam, lparam) : 0;
          --depth_;
          return result;
        }) {}

  WindowHandle handle() const { return window_.handle(); }
  void hook(MessageHandler hook) { hook_ = std::move(hook); }

  std::vector<Handled> handled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handled_;
  }
  std::vector<unsigned> messages() const {
    std::vector<unsigned> numbers;
    for (const Handled& entry : handled()) numbers.push_back(entry.message);
    return numbers;
  }
  void forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    handled_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Handled> handled_;
  MessageHandler hook_;
  int depth_ = 0;
  MessageWindow window_;
};

template <typename T>
bool ready(const std::future<T>& future) {
  return future.wait_for(0s) == std::future_status::ready;
}

// The owning thread's side of a cross-thread send: keeps handling messages until `done`, within the bound.
template <typename Done>
bool pump_until(Done done, void (*pump)() = process_messages) {
  return test::eventually(
      [&] {
        if (done()) return true;
        pump();
        return false;
      },
      kBound, 1ms);
}

std::future<std::intptr_t> send_from_other_thread(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                                  std::intptr_t lparam) {
  return std::async(std::launch::async, [=] { return send_message(window, message, wparam, lparam); });
}

// A send from another thread that can tell when its message waits for the owner: the sending thread
// has a window of its own, and it serves a message sent there only while it is blocked in its send,
// which it enters with its message queued.
struct QueuedSend {
  QueuedSend(WindowHandle window, unsigned message) {
    std::promise<WindowHandle> own;
    sender_window = own.get_future();
    result = std::async(std::launch::async, [window, message, own = std::move(own)]() mutable {
      MessageWindow sender([](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 1; });
      own.set_value(sender.handle());
      return send_message(window, message, 0, 0);
    });
  }

  // True once the message is queued, within the bound; handles none of this thread's messages.
  bool queued() {
    if (sender_window.wait_for(kBound) != std::future_status::ready) return false;
    auto served = send_from_other_thread(sender_window.get(), kWmUser, 0, 0);
    return served.wait_for(kBound) == std::future_status::ready && served.get() == 1;
  }

  std::future<WindowHandle> sender_window;
  std::future<std::intptr_t> result;
};

class MessageWindowTest : public testing::Test {
 protected:
  Watchdog watchdog_{60s};
};

TEST_F(MessageWindowTest, SendFromAnotherThreadRunsTheHandlerOnTheOwnerAndReturnsItsResult) {
  RecordingWindow window;
  const std::string path = "Z:\\tmp\\list.m3u";
  window.hook([](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
    if (message == kWmCopyData) {
      const auto* copy = reinterpret_cast<const CopyData*>(lparam);
      return std::string(static_cast<const char*>(copy->pointer), copy->size).size() + copy->data;
    }
    return static_cast<std::intptr_t>(wparam) * lparam;
  });
  CopyData copy{100, static_cast<std::uint32_t>(path.size()), path.data()};
  struct Case {
    unsigned message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    std::intptr_t expected;
  };
  const Case cases[] = {
      {kWmUser, 6, 7, 42},
      {kWmUser + 251, 3, -5, -15},
      {kWmCommand, 40045, 1, 40045},
      {kWmCopyData, 0, reinterpret_cast<std::intptr_t>(&copy), static_cast<std::intptr_t>(100 + path.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    window.forget();
    auto result = send_from_other_thread(window.handle(), c.message, c.wparam, c.lparam);
    ASSERT_TRUE(pump_until([&] { return ready(result); }));
    EXPECT_EQ(result.get(), c.expected);
    const auto handled = window.handled();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].message, c.message);
    EXPECT_EQ(handled[0].thread, std::this_thread::get_id());
  }
}

// A bounded send: the owner's answer when it comes in time, a time-out when the owner does not take the
// message up, and a handler that has begun is waited for.
TEST_F(MessageWindowTest, ABoundedSendTimesOutOnAnOwnerThatDoesNotAnswer) {
  RecordingWindow window;
  window.hook([](unsigned, std::uintptr_t wparam, std::intptr_t) -> std::intptr_t {
    if (wparam == 2) std::this_thread::sleep_for(600ms);  // begun in time, ends after the bound
    return static_cast<std::intptr_t>(wparam) + 40;
  });
  auto bounded = [&](std::uintptr_t wparam) {
    return std::async(std::launch::async, [&window, wparam] {
      std::intptr_t result = -1;
      const std::error_code error = send_message_timeout(window.handle(), kWmUser, wparam, 0, 300ms, result);
      return std::make_pair(error, result);
    });
  };

  // Nobody pumps: the send gives up within about its bound.
  const auto before = std::chrono::steady_clock::now();
  auto unanswered = bounded(1);
  ASSERT_EQ(unanswered.wait_for(kBound), std::future_status::ready);
  const auto [error, result] = unanswered.get();
  EXPECT_EQ(error, SystemError::timeout);
  EXPECT_EQ(result, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
#ifndef _WIN32
  process_messages();  // withdrawn: it never runs late
  EXPECT_TRUE(window.handled().empty());
#endif

#ifdef _WIN32
  // On Win32 the bound covers the handler's run too.
  const std::uintptr_t in_time[] = {3};
#else
  const std::uintptr_t in_time[] = {2, 3};
#endif
  for (std::uintptr_t wparam : in_time) {
    auto answered = bounded(wparam);
    ASSERT_TRUE(pump_until([&] { return ready(answered); }));
    const auto [answer_error, answer] = answered.get();
    EXPECT_EQ(answer_error, std::error_code()) << wparam;
    EXPECT_EQ(answer, static_cast<std::intptr_t>(wparam) + 40);
  }

  std::intptr_t direct = -1;
  EXPECT_EQ(send_message_timeout(window.handle(), kWmUser, 5, 0, 1ms, direct), std::error_code());
  EXPECT_EQ(direct, 45);
}

TEST_F(MessageWindowTest, SendFromTheOwningThreadRunsTheHandlerDirectlyAndLeavesPostedMessagesQueued) {
  RecordingWindow window;
  window.hook([](unsigned, std::uintptr_t wparam, std::intptr_t) { return static_cast<std::intptr_t>(wparam) + 1; });
  ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
  EXPECT_EQ(send_message(window.handle(), kWmUser + 2, 41, 0), 42);
  ASSERT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 2}));
  EXPECT_EQ(window.handled()[0].thread, std::this_thread::get_id());
  process_messages();
  EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 2, kWmUser + 1}));
}

TEST_F(MessageWindowTest, AHandlerThatProcessesMessagesHandlesTheNestedOnesInsideIt) {
  RecordingWindow window;
  bool nested_send_done = false;
  window.hook([&](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message == kWmUser + 1) {
      process_messages();
      auto result = send_from_other_thread(window.handle(), kWmUser + 3, 0, 0);
      nested_send_done = pump_until([&] { return ready(result); }) && result.get() == 33;
    }
    return message == kWmUser + 3 ? 33 : 0;
  });
  ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
  ASSERT_EQ(post_message(window.handle(), kWmUser + 2, 0, 0), std::error_code());
  process_messages();
  EXPECT_TRUE(nested_send_done);
  const auto handled = window.handled();
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_EQ(handled[0].message, kWmUser + 1);
  EXPECT_EQ(handled[0].depth, 1);
  EXPECT_EQ(handled[1].message, kWmUser + 2);
  EXPECT_EQ(handled[1].depth, 2);
  EXPECT_EQ(handled[2].message, kWmUser + 3);
  EXPECT_EQ(handled[2].depth, 2);
}

TEST_F(MessageWindowTest, APendingSentMessageIsHandledBeforeAPendingPostedOne) {
  RecordingWindow window;
  ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
  QueuedSend sent(window.handle(), kWmUser + 2);
  ASSERT_TRUE(sent.queued());
  process_messages();
  ASSERT_TRUE(pump_until([&] { return ready(sent.result); }));
  EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 2, kWmUser + 1}));
}

TEST_F(MessageWindowTest, ProcessSentMessagesLeavesPostedMessagesQueued) {
  RecordingWindow window;
  window.hook([](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t { return message; });
  ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
  auto result = send_from_other_thread(window.handle(), kWmUser + 2, 0, 0);
  ASSERT_TRUE(pump_until([&] { return ready(result); }, process_sent_messages));
  EXPECT_EQ(result.get(), static_cast<std::intptr_t>(kWmUser + 2));
  EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 2}));
  process_messages();
  EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 2, kWmUser + 1}));
}

TEST_F(MessageWindowTest, ADestroyedWindowTakesNoMessages) {
  WindowHandle stale;
  {
    RecordingWindow window;
    stale = window.handle();
    ASSERT_EQ(post_message(stale, kWmUser, 0, 0), std::error_code());
  }
  EXPECT_EQ(post_message(stale, kWmUser, 0, 0), SystemError::invalid_window_handle);
  EXPECT_EQ(send_message(stale, kWmUser, 0, 0), 0);
  EXPECT_EQ(post_message(nullptr, kWmUser, 0, 0), SystemError::invalid_window_handle);
  // The message posted before the window went is dropped, not handed to a later window.
  RecordingWindow later;
  process_messages();
  EXPECT_TRUE(later.handled().empty());
}

TEST_F(MessageWindowTest, ASendBlockedOnAWindowThatItsOwnerDestroysReturnsZero) {
  auto window = std::make_unique<RecordingWindow>();
  window->hook([](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 5; });
  QueuedSend sent(window->handle(), kWmUser + 1);
  ASSERT_TRUE(sent.queued());
  window.reset();
  ASSERT_TRUE(pump_until([&] { return ready(sent.result); }));
  EXPECT_EQ(sent.result.get(), 0);
}

TEST_F(MessageWindowTest, RunMessageLoopEndsOnQuitWithItsCodeAfterTheQueuedMessages) {
  for (int code : {0, 3, -1, 259}) {
    SCOPED_TRACE(code);
    RecordingWindow window;
    window.hook([&](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
      if (message == kWmUser + 1) {
        (void)post_message(window.handle(), kWmUser + 2, 0, 0);
        post_quit_message(code);
      }
      return 0;
    });
    ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
    EXPECT_EQ(run_message_loop(), code);
    EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 1, kWmUser + 2}));
  }
}

TEST_F(MessageWindowTest, AHandlersExceptionComesOutOfTheCallThatRanItAndTheNextMessagesStillCome) {
  // Also where Windows' own frames lie between the call and the handler, which the 32-bit run time
  // cannot unwind through.
  struct Way {
    const char* what;
    std::function<void(RecordingWindow&)> run;
  };
  const std::vector<Way> ways = {
      {"posted, then processed",
       [](RecordingWindow& window) {
         ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
         process_messages();
       }},
      {"posted, in the message loop",
       [](RecordingWindow& window) {
         ASSERT_EQ(post_message(window.handle(), kWmUser + 1, 0, 0), std::error_code());
         run_message_loop();
       }},
      {"sent from the owning thread", [](RecordingWindow& window) { send_message(window.handle(), kWmUser + 1, 0, 0); }},
      {"sent from another thread",
       [](RecordingWindow& window) {
         QueuedSend sent(window.handle(), kWmUser + 1);
         ASSERT_TRUE(sent.queued());
         try {
           process_sent_messages();
         } catch (...) {
           // The sender is answered 0 whatever became of the handler.
           EXPECT_EQ(sent.result.get(), 0);
           throw;
         }
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    RecordingWindow window;
    window.hook([](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
      if (message == kWmUser + 1) throw std::runtime_error("handler failed");
      return 7;
    });
    try {
      way.run(window);
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "handler failed");
    }
    EXPECT_EQ(send_message(window.handle(), kWmUser + 2, 0, 0), 7);
    ASSERT_EQ(post_message(window.handle(), kWmUser + 3, 0, 0), std::error_code());
    EXPECT_NO_THROW(process_messages());
    EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 1, kWmUser + 2, kWmUser + 3}));
  }
}

TEST_F(MessageWindowTest, RunMessageLoopServesSendsFromOtherThreads) {
  RecordingWindow window;
  window.hook([](unsigned message, std::uintptr_t wparam, std::intptr_t) -> std::intptr_t {
    if (wparam == 1) post_quit_message(9);
    return message - kWmUser;
  });
  auto first = send_from_other_thread(window.handle(), kWmUser + 4, 0, 0);
  auto last = std::async(std::launch::async, [&] {
    first.wait();
    return send_message(window.handle(), kWmUser + 5, 1, 0);
  });
  EXPECT_EQ(run_message_loop(), 9);
  ASSERT_EQ(last.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(first.get(), 4);
  EXPECT_EQ(last.get(), 5);
}

TEST_F(MessageWindowTest, WaitForMessagesSleepsUntilAMessageComesOrTheTimeHasPassed) {
  RecordingWindow window;
  // Nothing pending: the whole time passes, and nothing is handled.
  auto start = std::chrono::steady_clock::now();
  wait_for_messages(150ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);

  // A message posted meanwhile from another thread ends the wait long before its time.
  start = std::chrono::steady_clock::now();
  auto poster = std::async(std::launch::async, [&window] {
    // Nothing shows that a thread has begun to wait, so the pause gives it the time to; had it not,
    // its wait would end at once all the same, which the case below checks on its own.
    std::this_thread::sleep_for(100ms);
    return post_message(window.handle(), kWmUser + 1, 0, 0);
  });
  wait_for_messages(20s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(poster.get(), std::error_code());
  EXPECT_TRUE(window.messages().empty()) << "the wait handles nothing";

  // One that is pending already ends it at once; a send from another thread wakes it too.
  start = std::chrono::steady_clock::now();
  wait_for_messages(20s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  process_messages();
  EXPECT_EQ(window.messages(), (std::vector<unsigned>{kWmUser + 1}));
  auto sent = send_from_other_thread(window.handle(), kWmUser + 2, 0, 0);
  start = std::chrono::steady_clock::now();
  wait_for_messages(20s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(pump_until([&sent] { return ready(sent); }));
}

}  // namespace
}  // namespace tarvel::platform
