#pragma once
// The stand-in player's state: an in-memory playlist with a current entry, playing, paused or stopped,
// and an output time that advances while it plays. It answers the player's window messages.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarvel::host {

class TPlayerState {
 public:
  struct Entry {
    std::string path;   // Windows path
    std::string title;  // from #EXTINF, else the file name without its extension
    int length_seconds = -1;
  };
  enum class Mode { Stopped, Playing, Paused };
  // Milliseconds on a clock that never goes back; the output time is measured on it.
  using Clock = std::function<std::int64_t()>;

  TPlayerState();  // the system's steady clock
  explicit TPlayerState(Clock clock);

  // Answers one message of the player's window interface; 0 for anything it does not know.
  std::intptr_t Answer(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  // A playlist file adds its entries; any other file adds itself.
  void AddFile(const std::string& windows_path);

  const std::vector<Entry>& Entries() const { return entries_; }
  int Position() const { return position_; }
  Mode CurrentMode() const { return mode_; }
  std::int64_t OutputMilliseconds() const;

 private:
  void Start();  // the current entry from its beginning
  const char* Keep(const std::string& text);

  Clock clock_;
  std::vector<Entry> entries_;
  int position_ = 0;
  Mode mode_ = Mode::Stopped;
  std::int64_t started_ms_ = 0;  // on the clock, when the current entry would have begun
  std::int64_t paused_at_ms_ = 0;
  // Text answers point into this set: a pointer stays valid however the playlist changes later, since a
  // caller on another thread copies it only after the answer has come back.
  std::set<std::string> kept_texts_;
};

}  // namespace tarvel::host
