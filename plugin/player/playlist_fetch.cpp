#include "plugin/player/playlist_fetch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

#include "plugin/player/plugin_record.h"
#include "plugin/player/winamp_requests.h"

namespace tarvel::plugin {

std::shared_ptr<const TPlaylist> TSharedPlaylist::Get() {
  std::unique_lock<std::mutex> hold(lock_);
  if (running_.valid() && running_generation_ == generation_) {
    const TShared running = running_;
    hold.unlock();
    return running.get();
  }
  if (kept_ && kept_generation_ == generation_ && now_() - kept_since_ < kPlaylistKept) return kept_;
  std::promise<std::shared_ptr<const TPlaylist>> outcome;
  const TShared mine = outcome.get_future().share();
  const std::uint64_t generation = generation_;
  running_ = mine;
  running_generation_ = generation;
  hold.unlock();

  std::shared_ptr<const TPlaylist> fetched;
  std::exception_ptr failure;
  try {
    fetched = std::make_shared<const TPlaylist>(fetch_());
  } catch (...) {
    failure = std::current_exception();
  }
  hold.lock();
  // A later page may have begun a fetch of its own after a change: that one stays.
  if (running_generation_ == generation && running_.valid()) running_ = TShared();
  // A fetch from before a change, ending after one from after it, keeps nothing.
  if (fetched && (!kept_ || generation >= kept_generation_)) {
    kept_ = fetched;
    kept_generation_ = generation;
    kept_since_ = now_();
  }
  hold.unlock();
  if (failure) {
    outcome.set_exception(failure);
    std::rethrow_exception(failure);
  }
  outcome.set_value(fetched);
  return fetched;
}

void TSharedPlaylist::Changed() {
  std::lock_guard<std::mutex> hold(lock_);
  ++generation_;
}

namespace {

std::atomic<platform::WindowHandle> slice_window{nullptr};
std::atomic<unsigned> slice_message{0};

// The titles of entries [from, to), each asked of the player's window.
struct TPlaylistSlice {
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::vector<std::string> titles;
  bool served = false;
};

void AskTitles(TPlaylistSlice& slice) {
  for (std::int32_t i = slice.from; i < slice.to; ++i)
    slice.titles.push_back(SendWinampIpcText(IPC_GETPLAYLISTTITLE, static_cast<std::uintptr_t>(i)));
}

// On the player's thread when the window is there; false when it is not, and the slice is this thread's.
bool HandToPlayerThread(TPlaylistSlice& slice) {
  const platform::WindowHandle window = slice_window;
  if (!window || !platform::windows_share_a_thread(window, Plugin.hwndParent)) return false;
  std::intptr_t ignored = 0;
  if (platform::send_message_timeout(window, slice_message, reinterpret_cast<std::uintptr_t>(&slice), 0,
                                     kWinampAnswerTimeout, ignored))
    throw std::runtime_error(kWinampNoAnswer);
  return slice.served;
}

}  // namespace

TPlaylist FetchPlaylist() {
  TPlaylist playlist;
  const auto count = static_cast<std::int32_t>(SendWinampIpc(IPC_GETLISTLENGTH, 0));
  playlist.current = static_cast<std::int32_t>(SendWinampIpc(IPC_GETLISTPOS, 0));
  for (std::int32_t from = 0; from < count; from += std::min(kPlaylistSlice, count - from)) {
    auto slice = std::make_unique<TPlaylistSlice>();
    slice->from = from;
    slice->to = from + std::min(kPlaylistSlice, count - from);
    bool served = false;
    try {
      served = HandToPlayerThread(*slice);
    } catch (...) {
      // A player's thread that takes the message up later still fills the slice: it stays.
      slice.release();
      throw;
    }
    if (!served) {
      slice->titles.clear();
      AskTitles(*slice);
    }
    for (std::string& title : slice->titles) playlist.titles.push_back(std::move(title));
  }
  return playlist;
}

void HandPlaylistSlicesTo(platform::WindowHandle window, unsigned message) {
  slice_message = message;
  slice_window = window;
}

void ServePlaylistSlice(std::uintptr_t slice) {
  auto& asked = *reinterpret_cast<TPlaylistSlice*>(slice);
  AskTitles(asked);
  asked.served = true;
}

}  // namespace tarvel::plugin
