#pragma once
// The one-shot download of a finished archive: the request's path names a file directly inside the
// temporary folder, which is served once and deleted as soon as its answer has been sent. Only a
// session that was shown the link to it may take it (a user or administrator whose zip job made it);
// anybody else is told the download is invalid and the archive stays for them. While one request
// sends an archive, the others that ask for it are told the same, so two requests at once give one
// download, never two or a torn one.
//
// A download uses up the archive that it sent, and no other: when a zip job made the name again, or a
// ready page showed its link, while the answer was on its way, the archive under the name now is that
// session's, and it keeps both the file and its right to take it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/pages/page_snapshot.h"
#include "plugin/server/mime_table.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/sessions/zip_job.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The archive that the request's (decoded) path names after its first "/download/" (exact case), in
// the temporary folder; empty unless that name is a plain name of a file directly inside it: not
// empty, no "\", "/", ":" or NUL (where the system's open would stop, taking a shorter name), neither
// "." nor "..", and no device name such as "NUL" or "CON.zip".
std::string DownloadPath(const platform::HttpRequest& request);

// The archive of that name in the temporary folder.
std::string ArchivePath(const std::string& zip_file);

// The archives of the temporary folder, by the full path that the system opens, without regard to
// letter case: those whose answer is being sent, those that zip jobs are making, the jobs whose ready
// pages showed their links, and the turn of the last change to each. Every change to any archive (a
// job starting or ending, a ready page showing the link) takes the next turn.
class TArchiveClaims {
 public:
  // A download: false when another request sends the archive now; else the turn it begins at.
  bool Claim(const std::string& path, std::uint64_t& since);
  // Nothing was sent after all: the archive stays as it is.
  void Release(const std::string& path);
  // The answer with the archive is out. The jobs of that name shown before the download began shared
  // what it sent and are taken, before the claim goes, so none of their sessions can take the name
  // again in between. The archive is deleted unless it has changed since the claim's turn or a job is
  // making it now. The deletion and a job's start are one step each, so no job can start making the
  // name between the look and the deletion.
  void Sent(const std::string& path, const std::string& zip_file, std::uint64_t since);

  // A zip job begins and ends making the archive.
  void JobStarted(const std::string& path);
  void JobEnded(const std::string& path);
  // A ready page shows the link to the job's archive: the job is shown at the turn of that.
  void LinkShown(const std::string& path, const std::shared_ptr<TZipJob>& job);

 private:
  struct TArchive {
    bool sending = false;
    int jobs = 0;               // jobs making it now
    std::uint64_t changed = 0;  // the turn of its last change while it was sent, made or shown
    std::vector<std::weak_ptr<TZipJob>> shown;  // jobs shown and not yet taken
  };
  // The next turn, as the archive's change; its jobs change by the count; a job shown joins it.
  std::uint64_t Change(const std::string& path, int jobs, const std::shared_ptr<TZipJob>& shown = nullptr);
  // The download's claim goes; so does the archive's entry once nobody sends, makes or may take it.
  // Under the lock.
  void LetGo(std::map<std::string, TArchive>::iterator found);
  static void Forget(TArchive& archive);  // the shown jobs that were taken or let go

  std::mutex lock_;
  std::uint64_t turn_ = 0;
  std::map<std::string, TArchive> archives_;  // only those sent or made now
};

// Answers with the archive and deletes it once the answer is out (a HEAD request too); false, with
// nothing answered, when the request names no archive that the session may download now.
// An archive gone before it could be opened gets the not-found page (true).
bool ServeDownload(TArchiveClaims& archives, const TMimeTable& mime_table, const TUserSession& session,
                   const TPageSnapshot& snapshot, const platform::HttpRequest& request,
                   platform::HttpResponse& response);

}  // namespace tarvel::plugin
