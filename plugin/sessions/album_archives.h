#pragma once
// The one owner of every album archive's life, from the zip request to the download: the zip jobs
// (queued, running, ended), the sessions that were shown an archive's link and may take it, and the
// download sending it now. Every change is one step under one lock that checks the state it comes
// from, so no order of the player's thread, the workers and the I/O threads loses a step or takes one
// twice. A session holds nothing of it: it is known here by its identifier. An archive is known by
// the file the system opens for its name: "Live.zip" and "live.zip" are one archive.
//
// A job: Add queues it for its session (a zip request); StartNextJob runs the first queued one on the
// player's thread while none runs, and EndJob ends it, saying whether its Kofter made the archive;
// Withdraw ends a queued job that the player's thread will never hear of, as one that made nothing.
// The session waits while its job, or another job of the same archive, is queued or running
// (ZipRunning); after that PassGate shows it, once, the ready page when its job made the archive (the
// session may then take it under the name its link gave, at most kDownloadsKept archives a session,
// the oldest going first) or the page that says it could not be made.
//
// When an archive is kept: while a job of it is queued or running, while a job that made it waits to
// show its session the ready page, while a session that was shown its link may still take it, and
// while a download sends it. The moment none of these holds any more the file is deleted: a whole
// download, a right pushed out by a newer one, a log-out, a session's end, a job that made nothing or
// whose session has gone. So an archive made for a session stays until that session has been shown
// it, whatever others download meanwhile, and no archive stays that nobody may take.
//
// A download: BeginDownload lets one request at a time send an archive that its session may take;
// EndDownload says whether the answer went out whole. An answer that went out whole ends every right
// to what it sent, under whatever spelling each was given: that of every session shown the link
// before the download began. Rights shown while it was sent are to what lies under the name now, and
// stay. An answer cut short (the client went, the server stopped, a HEAD) ends nothing.
//
// Threads: every call may come from any thread; each takes the one lock, and nothing is called out
// of it under the lock but the deletion of an archive nobody holds, which is so one step with the
// jobs' starts: no job can begin making the name between the look and the deletion.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tarvel::plugin {

// The zip job of one session as the pages show it.
struct TZipRecord {
  std::string AlbumName;
  std::string ZipFile;   // the album name + ".zip"
  std::string SizeText;  // always empty in a stored record
};

// What one zip job packs: Kofter makes the archive Album + ".zip" of the folder.
struct TZipJob {
  std::string Album;
  std::string Folder;  // ending in "\"
  std::string ZipFile() const { return Album + ".zip"; }
  TZipRecord Record() const { return {Album, ZipFile(), ""}; }
};

// The most zip jobs that wait or run at once, over every session.
constexpr std::size_t kZipJobLimit = 16;
// The most archives that one session may take at a time.
constexpr std::size_t kDownloadsKept = 16;

enum class TZipAdded { Added, SessionHasJob, Full };
// What the zip status gate answers a request: nothing (it goes on), the wait page, the ready page, or
// the page that says the archive could not be made.
enum class TZipGate { None, Wait, Ready, Failed };

// The archive of that name in the temporary folder.
std::string ArchivePath(const std::string& zip_file);

class TAlbumArchives {
 public:
  // A zip request of the session: its job is queued, unless the session has a job already (`job` is
  // then that one) or kZipJobLimit jobs are queued or running.
  [[nodiscard]] TZipAdded Add(const std::string& session_id, std::shared_ptr<const TZipJob>& job);
  // The request could not hand the job to the player's thread: a job still queued has ended, as one
  // whose Kofter made nothing.
  void Withdraw(const std::shared_ptr<const TZipJob>& job);

  // Player's thread: the first queued job now runs. None while a job runs (the loop that runs it,
  // further up the stack, takes the next) or none is queued.
  [[nodiscard]] std::shared_ptr<const TZipJob> StartNextJob();
  // The running job has ended; `made` when its Kofter made the archive.
  void EndJob(const std::shared_ptr<const TZipJob>& job, bool made);

  // The zip status gate of every request of the session: Wait while its job, or another job of its
  // archive, is queued or running; then, once, Ready when the job made the archive, which the session
  // may take from then on, or Failed when it did not. `record` is the job's for every page.
  [[nodiscard]] TZipGate PassGate(const std::string& session_id, TZipRecord& record);
  // The session has a job whose ready page it has not been shown yet.
  bool HasJob(const std::string& session_id) const;

  // A download of the archive of that name for the session: false, and nothing changes, unless the
  // session may take it under that very name and no other request sends it now.
  [[nodiscard]] bool BeginDownload(const std::string& session_id, const std::string& zip_file);
  // Its answer has ended; whole when its last byte went to the system. Also when nothing was sent.
  void EndDownload(const std::string& zip_file, bool whole);

  // The session has ended, or forgot its credentials: it may take nothing any more, its ended job
  // goes, and one queued or running runs on for nobody.
  void ForgetSession(const std::string& session_id);

 private:
  enum class TZipState { Queued, Running, Ended };
  struct TJobEntry {
    std::shared_ptr<const TZipJob> job;
    std::string key;      // its archive's
    std::string session;  // empty once no session waits for it
    TZipState state = TZipState::Queued;
    bool made = false;  // once ended: its Kofter made the archive
  };
  // A session that was shown an archive's link and may take it.
  struct TTaker {
    std::string key;       // the archive's
    std::string zip_file;  // the name as the link gave it
    std::string session;
    bool in_download;      // it was a taker when the download under way began
  };

  // Under the lock.
  std::vector<TJobEntry>::iterator FindJob(const std::shared_ptr<const TZipJob>& job);
  std::vector<TJobEntry>::iterator JobOf(const std::string& session_id);
  // A job of the archive is queued or running (ZipJobs holds its album).
  bool ZipRunning(const std::string& key) const;
  // Somebody holds the archive: a job, a session that may take it, a download (the rule above).
  bool Held(const std::string& key) const;
  using TMadeNames = std::map<std::string, std::set<std::string>>;
  // The archive's files go when nobody holds it any more. A deletion that fails leaves a file that
  // nobody may take, which the quit's clean-up deletes.
  void Release(const std::string& key);
  // Deletes the archive's files and forgets them; throws nothing. The entry after it.
  TMadeNames::iterator DeleteArchive(TMadeNames::iterator names);
  // With room for one more taker reserved: steps that cannot fail but the deletion of an archive
  // whose last right it pushed out.
  void AddTaker(TTaker taker);

  mutable std::mutex lock_;
  std::vector<TJobEntry> jobs_;  // in the order asked for; an ended one until its ready page
  std::vector<TTaker> takers_;   // in the order shown
  std::set<std::string> sending_;  // by key, the archives being sent now
  // By key, every name under which a job was asked to make the archive: on a system that keeps letter
  // case apart they are files of their own, and they go together.
  TMadeNames made_names_;
};

}  // namespace tarvel::plugin
