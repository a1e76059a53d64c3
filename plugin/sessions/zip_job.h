#pragma once
// One album's zip job, its whole life in one object: asked for by a session, queued and run by the zip
// queue on the player's thread, ready once its Kofter has ended, shown to its session by the ready page,
// and taken once a download of its archive has been sent. The queue owns a job while it is unfinished;
// the session that asked points to it from then until its archive is taken (or the session ends).
#include <atomic>
#include <cstdint>
#include <string>

namespace tarvel::plugin {

// The zip job of one session as the pages show it; an empty album name means the session has none.
struct TZipRecord {
  std::string AlbumName;
  std::string ZipFile;   // the album name + ".zip"
  std::string SizeText;  // always empty in a stored record
};

enum class TZipState {
  Queued,   // asked for, waiting for the player's thread
  Running,  // its Kofter runs
  Ready,    // ended: its Kofter has ended, made the archive or not
  Shown,    // the ready page showed its session the link: the session may take the archive
  Taken,    // a download of the archive has been sent since it was shown
};

class TZipJob {
 public:
  TZipJob(std::string album, std::string folder, std::string session_id);

  const std::string Album;    // the archive's name without ".zip"
  const std::string Folder;   // the album's folder, ending in "\"
  const std::string Session;  // the session that asked for it; empty for none

  std::string ZipFile() const { return Album + ".zip"; }
  TZipRecord Record() const { return {Album, ZipFile(), ""}; }

  // Any thread.
  TZipState State() const { return state_; }
  void Run() { state_ = TZipState::Running; }
  void Finish() { state_ = TZipState::Ready; }
  // The ready page shows the link, at that turn of the archives' changes (downloads.h).
  void Show(std::uint64_t turn);
  // A download of the archive that began at the turn has been sent: a job shown by then shared what it
  // sent and is taken; one shown later is for an archive made or shown since, and stays. True when it
  // was taken now.
  bool Take(std::uint64_t since);

 private:
  std::atomic<TZipState> state_{TZipState::Queued};
  std::atomic<std::uint64_t> shown_at_{0};
};

}  // namespace tarvel::plugin
