/*
 * Keeps an in-memory playlist and playback state and answers the player's window messages from it.
 * AddFile appends entries from a single file or from an .m3u playlist. Answer turns copy-data,
 * command and user messages into changes of entries_, position_ and mode_, or into replies. Output
 * time comes from the injected clock: started_ms_ is the clock reading at which output time was 0,
 * and paused_at_ms_ holds the output time frozen at a pause. Titles are handed out as pointers to
 * copies kept in kept_texts_, one copy for each distinct title.
 */
#include "host/player_state.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "tarvel/platform/message_window.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::host {
namespace {

// The kIpc values are matched against lparam of a kWmUser message, and the kButton values against
// the low 16 bits of a kWmCommand wparam.
constexpr int kIpcPlayFile = 100;
constexpr int kIpcDelete = 101;
constexpr int kIpcStartPlay = 102;
constexpr int kIpcGetOutputTime = 105;
constexpr int kIpcSetPlaylistPos = 121;
constexpr int kIpcGetListLength = 124;
constexpr int kIpcGetListPos = 125;
constexpr int kIpcGetInfo = 126;
constexpr int kIpcGetPlaylistTitle = 212;
constexpr int kButtonPrevious = 40044;
constexpr int kButtonPlay = 40045;
constexpr int kButtonPause = 40046;
constexpr int kButtonNext = 40048;
// Reported for kIpcGetInfo with wparam 1 whenever the state is not stopped.
constexpr int kBitRate = 128;

// The trailing backslash is kept, so "C:\M\a.m3u" gives "C:\M\"; a path with no backslash gives an
// empty folder.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "C:\M\01 Song.mp3" gives "01 Song"; only the part after the last dot is dropped.
std::string title_from_name(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A drive letter ("C:...") or a leading backslash counts as full; anything else is joined to the
// playlist's folder.
bool is_full_path(const std::string& path) {
  return (path.size() > 1 && path[1] == ':') || (!path.empty() && path[0] == '\\');
}

}  // namespace

// Only differences of the readings are used, so the steady clock's epoch does not matter.
TPlayerState::TPlayerState()
    : TPlayerState([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

TPlayerState::TPlayerState(Clock clock) : clock_(std::move(clock)) {}

// -1 when stopped, the frozen value when paused, and the time since started_ms_ when playing.
std::int64_t TPlayerState::OutputMilliseconds() const {
  switch (mode_) {
    case Mode::Stopped: return -1;
    case Mode::Paused: return paused_at_ms_;
    case Mode::Playing: break;
  }
  return clock_() - started_ms_;
}

// With an empty playlist this leaves the state stopped; otherwise output time restarts from 0.
void TPlayerState::Start() {
  if (entries_.empty()) {
    mode_ = Mode::Stopped;
    return;
  }
  mode_ = Mode::Playing;
  started_ms_ = clock_();
}

const char* TPlayerState::Keep(const std::string& text) { return kept_texts_.insert(text).first->c_str(); }

void TPlayerState::AddFile(const std::string& windows_path) {
  // With no dot, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is compared.
  // Only names ending in m3u, in any case, are read as playlists.
  const std::string extension = platform::ascii_lower_case(windows_path.substr(windows_path.find_last_of('.') + 1));
  if (extension != "m3u") {
    // A single file has an unknown length of -1.
    entries_.push_back({windows_path, title_from_name(windows_path), -1});
    return;
  }
  std::error_code unreadable;
  const std::vector<std::string> lines = platform::read_text_lines(windows_path, unreadable);
  // An unreadable playlist adds nothing and reports nothing.
  if (unreadable) return;
  Entry pending;
  bool have_info = false;
  for (std::string line : lines) {
    if (line.empty()) continue;
    // "#EXTINF:215,Artist - Song" gives a length of 215 and the title "Artist - Song"; both apply
    // only to the next path line.
    if (line.rfind("#EXTINF:", 0) == 0) {
      const std::string info = line.substr(8);
      const std::size_t comma = info.find(',');
      pending.length_seconds = std::atoi(info.substr(0, comma).c_str());
      pending.title = comma == std::string::npos ? std::string() : info.substr(comma + 1);
      have_info = true;
      continue;
    }
    // Other comment lines are skipped without dropping pending #EXTINF data.
    if (line[0] == '#') continue;
    // Only the path takes Windows separators: a title may hold a "/" of its own ("AC/DC").
    for (char& c : line)
      if (c == '/') c = '\\';
    pending.path = is_full_path(line) ? line : folder_of(windows_path) + line;
    // An #EXTINF line with no comma or an empty title falls back to the file name.
    if (!have_info || pending.title.empty()) pending.title = title_from_name(pending.path);
    if (!have_info) pending.length_seconds = -1;
    entries_.push_back(pending);
    pending = Entry();
    have_info = false;
  }
}

std::intptr_t TPlayerState::Answer(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  const int count = static_cast<int>(entries_.size());
  if (message == platform::kWmCopyData) {
    const auto* record = reinterpret_cast<const platform::CopyData*>(lparam);
    // Only a kIpcPlayFile record with a non-null pointer adds a file; 1 is returned in every case.
    if (record && record->data == kIpcPlayFile && record->pointer) AddFile(static_cast<const char*>(record->pointer));
    return 1;
  }
  if (message == platform::kWmCommand) {
    switch (static_cast<int>(wparam & 0xFFFF)) {
      case kButtonPrevious:
        // Previous and Next stop at the ends of the list. They restart output time only when not
        // stopped; when stopped, they only move the position.
        if (position_ > 0) --position_;
        if (mode_ != Mode::Stopped) Start();
        break;
      case kButtonPlay: Start(); break;
      case kButtonPause:
        if (mode_ == Mode::Playing) {
          // Read before the mode changes, so that the elapsed play time is captured.
          paused_at_ms_ = OutputMilliseconds();
          mode_ = Mode::Paused;
        } else if (mode_ == Mode::Paused) {
          mode_ = Mode::Playing;
          // Paused at 5000 ms and resumed at clock 20000, started_ms_ becomes 15000, so output
          // time goes on from 5000.
          started_ms_ = clock_() - paused_at_ms_;
        }
        break;
      case kButtonNext:
        if (position_ + 1 < count) ++position_;
        if (mode_ != Mode::Stopped) Start();
        break;
    }
    return 0;
  }
  // Every other message gets 0.
  if (message != platform::kWmUser) return 0;
  switch (static_cast<int>(lparam)) {
    case kIpcGetListLength: return count;
    case kIpcGetListPos: return position_;
    case kIpcGetPlaylistTitle: {
      const auto index = static_cast<std::size_t>(wparam);
      // Out-of-range indexes give 0.
      return index < entries_.size() ? reinterpret_cast<std::intptr_t>(Keep(entries_[index].title)) : 0;
    }
    case kIpcGetOutputTime:
      // The length is known from the playlist whether or not the entry plays.
      if (wparam == 1) return entries_.empty() ? -1 : entries_[position_].length_seconds;
      return static_cast<std::intptr_t>(OutputMilliseconds());
    case kIpcGetInfo: return wparam == 1 && mode_ != Mode::Stopped ? kBitRate : 0;
    case kIpcSetPlaylistPos:
      // An index outside the playlist, a negative one sent as a large number included, changes nothing.
      if (wparam < static_cast<std::uintptr_t>(count)) position_ = static_cast<int>(wparam);
      return 0;
    case kIpcDelete:
      entries_.clear();
      position_ = 0;
      mode_ = Mode::Stopped;
      return 0;
    case kIpcStartPlay: Start(); return 0;
  }
  return 0;
}

}  // namespace tarvel::host
