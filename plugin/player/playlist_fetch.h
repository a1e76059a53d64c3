#pragma once
// What the playlist pages ask the player, fetched once for many pages: a page that asks while a fetch
// is under way, or within kPlaylistKept after one ended, gets that fetch, unless a command steered the
// player since it began. On the player's own thread the titles are asked in slices of at most
// kPlaylistSlice entries, each slice one message sent to that thread, so whatever else is sent to it
// meanwhile (a command, the monitor's fetch) waits for one slice at most, not for the whole playlist.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

constexpr std::chrono::seconds kPlaylistKept{1};
constexpr std::int32_t kPlaylistSlice = 256;

// The player's playlist as the playlist page shows it.
struct TPlaylist {
  std::int32_t current = 0;         // the entry now playing, from 0
  std::vector<std::string> titles;  // every entry's title, in order
};

class TSharedPlaylist {
 public:
  using TFetch = std::function<TPlaylist()>;
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  TSharedPlaylist(TFetch fetch, TClock now) : fetch_(std::move(fetch)), now_(std::move(now)) {}

  // The fetch under way or just ended, or a new one made on this thread; a failed fetch fails the
  // pages that shared it, and the next page asks anew.
  std::shared_ptr<const TPlaylist> Get();
  // A command steered the player: pages from now on ask anew.
  void Changed();

 private:
  using TShared = std::shared_future<std::shared_ptr<const TPlaylist>>;

  TFetch fetch_;
  TClock now_;
  std::mutex lock_;
  std::uint64_t generation_ = 0;  // of the changes so far
  TShared running_;               // valid while a fetch of running_generation_ is under way
  std::uint64_t running_generation_ = 0;
  std::shared_ptr<const TPlaylist> kept_;  // the last fetch, of kept_generation_
  std::uint64_t kept_generation_ = 0;
  std::chrono::steady_clock::time_point kept_since_;
};

// The playlist asked of the player: the titles in slices on the player's thread when the slices are
// handed there, otherwise by blocking sends to its window from this thread, one a title.
TPlaylist FetchPlaylist();

// While `window` is on the thread of the player's window, the slices are handed to that thread by
// sending `message` to it with the slice as wParam, whose handler calls ServePlaylistSlice.
void HandPlaylistSlicesTo(platform::WindowHandle window, unsigned message);
void ServePlaylistSlice(std::uintptr_t slice);

}  // namespace tarvel::plugin
