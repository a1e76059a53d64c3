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
#include <mutex>
#include <string>

#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

class TFormMain;

// The archive that the request's (decoded) path names after its first "/download/" (exact case), in
// the temporary folder; empty unless that name is a plain name of a file directly inside it: not
// empty, no "\", "/", ":" or NUL (where the system's open would stop, taking a shorter name), neither
// "." nor "..", and no device name such as "NUL" or "CON.zip".
std::string DownloadPath(const platform::HttpRequest& request);

// The archive of that name in the temporary folder.
std::string ArchivePath(const std::string& zip_file);

// The archives of the temporary folder, by the full path that the system opens, without regard to
// letter case: those whose answer is being sent, those that zip jobs are making, and the turn of the
// last change to each. Every change to any archive (a job starting or ending, a ready page showing the
// link) takes the next turn.
class TArchiveClaims {
 public:
  // A download: false when another request sends the archive now; else the turn it begins at.
  bool Claim(const std::string& path, std::uint64_t& since);
  // Nothing was sent after all: the archive stays as it is.
  void Release(const std::string& path);
  // The answer with the archive is out: it is deleted unless it has changed since the claim's turn or
  // a job is making it now. The deletion and a job's start are one step each, so no job can start
  // making the name between the look and the deletion.
  void Sent(const std::string& path, std::uint64_t since);

  // A zip job begins and ends making the archive.
  void JobStarted(const std::string& path);
  void JobEnded(const std::string& path);
  // A ready page shows the archive's link: the turn of that, which the session's right carries.
  std::uint64_t LinkShown(const std::string& path);

 private:
  struct TArchive {
    bool sending = false;
    int jobs = 0;               // jobs making it now
    std::uint64_t changed = 0;  // the turn of its last change while it was sent or made
  };
  // The next turn, as the archive's change; its jobs change by the count.
  std::uint64_t Change(const std::string& path, int jobs);
  // The download's claim goes; so does the archive's entry unless a job is making it. Under the lock.
  void LetGo(const std::string& key);

  std::mutex lock_;
  std::uint64_t turn_ = 0;
  std::map<std::string, TArchive> archives_;  // only those sent or made now
};

// Answers with the archive and deletes it once the answer is out (a HEAD request too); false, with
// nothing answered, when the request names no archive that can be downloaded now.
bool ServeDownload(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response);

}  // namespace tarvel::plugin
