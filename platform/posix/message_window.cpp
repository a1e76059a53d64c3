#include "tarvel/platform/message_window.h"
#include "tarvel/platform/message_hook.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvel/platform/errors.h"

// One registry for the whole process: the platform is a shared library here, so the host program and
// the plug-in it loads reach each other's windows through it. A single mutex guards all of it; it is
// never held while a handler runs, nor while a thread is woken (the woken thread would only wait for
// it). A thread with nothing to do watches its queue for a few microseconds before it sleeps: a
// sender's answer, or the next of a run of sends, usually comes within that time, and a sleeping
// thread costs a wake-up in the system for each.
namespace tarvel::platform {
namespace {

struct ThreadQueue;

struct SentMessage {
  std::uintptr_t window;
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  std::shared_ptr<ThreadQueue> sender;
  std::intptr_t result = 0;
  bool done = false;
};

// How long an idle thread watches for its next message before it sleeps.
constexpr auto kWatch = std::chrono::microseconds(30);

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

struct PostedMessage {
  std::uintptr_t window;
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

struct ThreadQueue {
  std::condition_variable wake;  // a message arrived, a send it waits for completed, or quit
  std::atomic<std::uint32_t> signals{0};  // counts the reasons to wake; read without the lock
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<PostedMessage> posted;
  bool quit = false;
  int quit_code = 0;
  bool ended = false;  // the thread is gone, and so are its windows as far as others can tell
};

using SharedHandler = std::shared_ptr<const MessageHandler>;

struct Window {
  SharedHandler handler;
  std::shared_ptr<ThreadQueue> owner;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, Window> windows;
  std::uintptr_t next_id = 1;  // handles are never reused, so a stale one never reaches a new window
};

// Never destroyed: threads that end after main still take it to release their queues.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// Notes a reason for the queue's thread to wake; called with the registry locked. The caller wakes
// the thread once it has let go of the lock.
void signal(ThreadQueue& queue) { queue.signals.fetch_add(1, std::memory_order_release); }

// Called with the registry locked; the sender is to be woken.
void complete(SentMessage& sent, std::intptr_t result) {
  sent.result = result;
  sent.done = true;
  signal(*sent.sender);
}

// Wakes the thread outside the lock, which the lock holder gives up and takes again for it.
void wake_unlocked(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  queue.wake.notify_all();
  lock.lock();
}

// Watches the queue's signals without the lock for a short while; true when a reason to wake came,
// so the caller looks again before it sleeps. Takes and returns with the lock held.
bool watch(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  static const bool alone = std::thread::hardware_concurrency() < 2;  // watching would only delay the sender
  if (alone) return false;
  const std::uint32_t seen = queue.signals.load(std::memory_order_acquire);
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (unsigned round = 1; queue.signals.load(std::memory_order_acquire) == seen; ++round) {
    if (round % 16 == 0 && std::chrono::steady_clock::now() >= until) break;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
  // Signals change under the lock only: one that came after the last look is seen here.
  return queue.signals.load(std::memory_order_relaxed) != seen;
}

// Ends the thread's part in messaging when the thread ends: senders waiting on it get 0.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();

  ~QueueHolder() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    queue->ended = true;
    for (auto& sent : queue->sent) {
      complete(*sent, 0);
      sent->sender->wake.notify_all();  // the one place that wakes under the lock: the thread ends
    }
    queue->sent.clear();
    queue->posted.clear();
  }
};

const std::shared_ptr<ThreadQueue>& this_thread_queue() {
  thread_local QueueHolder holder;
  return holder.queue;
}

std::uintptr_t window_id(WindowHandle window) { return reinterpret_cast<std::uintptr_t>(window); }

// The live window, or null when it is gone or its thread has ended. Called with the registry locked.
const Window* find_window(std::uintptr_t id) {
  auto& windows = registry().windows;
  auto found = windows.find(id);
  if (found == windows.end() || found->second.owner->ended) return nullptr;
  return &found->second;
}

// Handles one pending message of the queue, a sent one before any posted one. Takes and returns with
// the lock held; false when nothing was pending.
bool handle_next(ThreadQueue& queue, std::unique_lock<std::mutex>& lock, bool sent_only) {
  if (!queue.sent.empty()) {
    std::shared_ptr<SentMessage> sent = std::move(queue.sent.front());
    queue.sent.pop_front();
    const Window* window = find_window(sent->window);
    if (!window) {
      complete(*sent, 0);
      wake_unlocked(*sent->sender, lock);
      return true;
    }
    SharedHandler handler = window->handler;
    lock.unlock();
    std::intptr_t result = 0;
    try {
      result = (*handler)(sent->message, sent->wparam, sent->lparam);
    } catch (...) {
      lock.lock();
      complete(*sent, 0);
      wake_unlocked(*sent->sender, lock);
      throw;
    }
    lock.lock();
    complete(*sent, result);
    wake_unlocked(*sent->sender, lock);
    return true;
  }
  if (sent_only || queue.posted.empty()) return false;
  PostedMessage posted = queue.posted.front();
  queue.posted.pop_front();
  if (const Window* window = find_window(posted.window)) {
    SharedHandler handler = window->handler;
    lock.unlock();
    try {
      if (!detail::hook_keeps({reinterpret_cast<WindowHandle>(posted.window), posted.message, posted.wparam,
                               posted.lparam}))
        (*handler)(posted.message, posted.wparam, posted.lparam);
    } catch (...) {
      lock.lock();
      throw;
    }
    lock.lock();
  }
  return true;
}

void handle_pending(bool sent_only) {
  const std::shared_ptr<ThreadQueue>& queue = this_thread_queue();
  std::unique_lock<std::mutex> lock(registry().mutex);
  while (handle_next(*queue, lock, sent_only)) {
  }
}

}  // namespace

struct MessageWindow::State {
  std::uintptr_t id = 0;
};

MessageWindow::MessageWindow(MessageHandler handler) : state_(std::make_unique<State>()) {
  std::shared_ptr<ThreadQueue> owner = this_thread_queue();
  auto shared = std::make_shared<const MessageHandler>(std::move(handler));
  std::lock_guard<std::mutex> lock(registry().mutex);
  state_->id = registry().next_id++;
  registry().windows.emplace(state_->id, Window{std::move(shared), std::move(owner)});
}

MessageWindow::~MessageWindow() {
  Window gone;  // released after the lock, so the handler's captures are not destroyed under it
  std::vector<std::shared_ptr<SentMessage>> dropped;
  std::unique_lock<std::mutex> lock(registry().mutex);
  auto found = registry().windows.find(state_->id);
  if (found == registry().windows.end()) return;
  gone = std::move(found->second);
  registry().windows.erase(found);
  auto& sent = gone.owner->sent;
  for (auto it = sent.begin(); it != sent.end();) {
    if ((*it)->window == state_->id) {
      complete(**it, 0);
      dropped.push_back(std::move(*it));
      it = sent.erase(it);
    } else {
      ++it;
    }
  }
  auto& posted = gone.owner->posted;
  const std::uintptr_t id = state_->id;
  posted.erase(std::remove_if(posted.begin(), posted.end(), [id](const PostedMessage& m) { return m.window == id; }),
               posted.end());
  lock.unlock();
  for (const auto& each : dropped) each->sender->wake.notify_all();
}

WindowHandle MessageWindow::handle() const { return reinterpret_cast<WindowHandle>(state_->id); }

namespace {

// A send that waits until the deadline at most for the owning thread to take the message up; false
// when it had to be withdrawn unhandled.
bool send_until(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                std::chrono::steady_clock::time_point deadline, std::intptr_t& result) {
  result = 0;
  const std::shared_ptr<ThreadQueue>& self = this_thread_queue();
  std::unique_lock<std::mutex> lock(registry().mutex);
  const Window* target = find_window(window_id(window));
  if (!target) return true;
  if (target->owner == self) {
    SharedHandler handler = target->handler;
    lock.unlock();
    result = (*handler)(message, wparam, lparam);
    return true;
  }
  const std::shared_ptr<ThreadQueue> owner = target->owner;
  auto sent = std::make_shared<SentMessage>(SentMessage{window_id(window), message, wparam, lparam, self});
  owner->sent.push_back(sent);
  signal(*owner);
  wake_unlocked(*owner, lock);
  // While it waits, the thread serves messages sent to it, so two threads sending to each other
  // cannot deadlock.
  while (!sent->done) {
    if (handle_next(*self, lock, true)) continue;
    if (watch(*self, lock)) continue;
    if (deadline == kNoDeadline) {
      self->wake.wait(lock);
    } else if (self->wake.wait_until(lock, deadline) == std::cv_status::timeout && !sent->done) {
      auto queued = std::find(owner->sent.begin(), owner->sent.end(), sent);
      if (queued != owner->sent.end()) {
        owner->sent.erase(queued);
        return false;
      }
      // The handler has begun: what it was given must stay valid until it ends.
      deadline = kNoDeadline;
    }
  }
  result = sent->result;
  return true;
}

}  // namespace

std::intptr_t send_message(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::intptr_t result = 0;
  send_until(window, message, wparam, lparam, kNoDeadline, result);
  return result;
}

std::error_code send_message_timeout(WindowHandle window, unsigned message, std::uintptr_t wparam,
                                     std::intptr_t lparam, std::chrono::milliseconds timeout, std::intptr_t& result) {
  if (send_until(window, message, wparam, lparam, std::chrono::steady_clock::now() + timeout, result)) return {};
  return SystemError::timeout;
}

bool windows_share_a_thread(WindowHandle one, WindowHandle other) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  const Window* first = find_window(window_id(one));
  const Window* second = find_window(window_id(other));
  return first && second && first->owner == second->owner;
}

std::error_code post_message(WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::unique_lock<std::mutex> lock(registry().mutex);
  const Window* target = find_window(window_id(window));
  if (!target) return SystemError::invalid_window_handle;
  const std::shared_ptr<ThreadQueue> owner = target->owner;
  owner->posted.push_back(PostedMessage{window_id(window), message, wparam, lparam});
  signal(*owner);
  lock.unlock();
  owner->wake.notify_all();
  return {};
}

void process_messages() { handle_pending(false); }

void process_sent_messages() { handle_pending(true); }

void wait_for_messages(std::chrono::milliseconds timeout) {
  const std::shared_ptr<ThreadQueue>& queue = this_thread_queue();
  std::unique_lock<std::mutex> lock(registry().mutex);
  queue->wake.wait_for(lock, timeout, [&queue] { return !queue->sent.empty() || !queue->posted.empty() || queue->quit; });
}

int run_message_loop() {
  const std::shared_ptr<ThreadQueue>& queue = this_thread_queue();
  std::unique_lock<std::mutex> lock(registry().mutex);
  for (;;) {
    if (handle_next(*queue, lock, false)) continue;
    if (queue->quit) {
      queue->quit = false;
      return queue->quit_code;
    }
    if (watch(*queue, lock)) continue;
    queue->wake.wait(lock);
  }
}

void post_quit_message(int exit_code) {
  const std::shared_ptr<ThreadQueue>& queue = this_thread_queue();
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    queue->quit = true;
    queue->quit_code = exit_code;
    signal(*queue);
  }
  queue->wake.notify_all();
}

}  // namespace tarvel::platform
