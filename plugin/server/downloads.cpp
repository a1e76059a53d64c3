#include "plugin/server/downloads.h"

#include <algorithm>

#include "plugin/server/file_serving.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

namespace {

std::string DownloadName(const platform::HttpRequest& request) {
  // The server has decoded every %XX escape of the path once, as the ready page's link encoded the
  // name once: the checks below see the name itself.
  static const std::string kPrefix = "/download/";
  const std::size_t at = request.document.find(kPrefix);
  if (at == std::string::npos) return {};
  const std::string name = request.document.substr(at + kPrefix.size());
  static const std::string kRefused("\\/:\0", 4);  // separators, a drive's colon, and NUL
  if (name.empty() || name == "." || name == ".." || name.find_first_of(kRefused) != std::string::npos ||
      platform::is_device_name(name))
    return {};
  return name;
}

// What the system opens, so that no other spelling of a name ("best.zip", "sub\..\Best.zip") makes a
// second claim on one archive.
std::string ClaimKey(const std::string& path) { return platform::ascii_lower_case(platform::full_path_name(path)); }

}  // namespace

std::string ArchivePath(const std::string& zip_file) { return platform::with_trailing_backslash(TempDir()) + zip_file; }

std::string DownloadPath(const platform::HttpRequest& request) {
  const std::string name = DownloadName(request);
  return name.empty() ? std::string() : ArchivePath(name);
}

bool TArchiveClaims::Claim(const std::string& path, std::uint64_t& since) {
  const std::string key = ClaimKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  TArchive& archive = archives_[key];
  if (archive.sending) return false;
  archive.sending = true;
  since = turn_;
  return true;
}

void TArchiveClaims::Release(const std::string& path) {
  const std::string key = ClaimKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  auto found = archives_.find(key);
  if (found != archives_.end()) LetGo(found);
}

void TArchiveClaims::Sent(const std::string& path, const std::string& zip_file, std::uint64_t since) {
  const std::string key = ClaimKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  auto found = archives_.emplace(key, TArchive{}).first;
  TArchive& archive = found->second;
  for (const std::weak_ptr<TZipJob>& shown : archive.shown)
    if (const std::shared_ptr<TZipJob> job = shown.lock(); job && job->ZipFile() == zip_file) job->Take(since);
  if (archive.changed <= since && archive.jobs == 0) platform::delete_file(path);
  LetGo(found);
}

void TArchiveClaims::JobStarted(const std::string& path) { Change(path, 1); }

void TArchiveClaims::JobEnded(const std::string& path) { Change(path, -1); }

void TArchiveClaims::LinkShown(const std::string& path, const std::shared_ptr<TZipJob>& job) { Change(path, 0, job); }

std::uint64_t TArchiveClaims::Change(const std::string& path, int jobs, const std::shared_ptr<TZipJob>& shown) {
  const std::string key = ClaimKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  const std::uint64_t turn = ++turn_;
  auto found = archives_.find(key);
  // An archive that is neither sent, made nor shown has nobody who would look at its change.
  if (found == archives_.end() && jobs <= 0 && !shown) return turn;
  if (found == archives_.end()) found = archives_.emplace(key, TArchive{}).first;
  TArchive& archive = found->second;
  archive.changed = turn;
  archive.jobs += jobs;
  if (shown) {
    shown->Show(turn);
    Forget(archive);
    archive.shown.push_back(shown);
  }
  if (!archive.sending) LetGo(found);
  return turn;
}

void TArchiveClaims::Forget(TArchive& archive) {
  archive.shown.erase(std::remove_if(archive.shown.begin(), archive.shown.end(),
                                     [](const std::weak_ptr<TZipJob>& shown) {
                                       const std::shared_ptr<TZipJob> job = shown.lock();
                                       return !job || job->State() != TZipState::Shown;
                                     }),
                      archive.shown.end());
}

void TArchiveClaims::LetGo(std::map<std::string, TArchive>::iterator found) {
  TArchive& archive = found->second;
  archive.sending = false;
  Forget(archive);
  if (archive.jobs <= 0 && archive.shown.empty()) archives_.erase(found);
}

bool ServeDownload(TArchiveClaims& archives, const TMimeTable& mime_table, const TUserSession& session,
                   const TPageSnapshot& snapshot, const platform::HttpRequest& request,
                   platform::HttpResponse& response) {
  const std::string name = DownloadName(request);
  if (name.empty() || !session.MayDownload(name)) return false;
  const std::string path = ArchivePath(name);
  std::uint64_t since = 0;
  if (!archives.Claim(path, since)) return false;
  if (!platform::file_exists(path)) {
    archives.Release(path);
    return false;
  }
  TServed served = TServed::Missing;
  try {
    served = ServeLocalFile(mime_table, response, path, TempDir());
  } catch (...) {
    archives.Release(path);
    throw;
  }
  if (served != TServed::File) {
    // A pipe or a device in the archive's place is no archive; it stays as it is. One that vanished
    // before it could be opened has nothing to delete.
    archives.Release(path);
    if (served == TServed::NotAFile) return false;
    AnswerNotFound(snapshot, response);
    return true;
  }
  // The file goes only after its answer has been sent whole and its handle closed.
  response.after_sent = [&archives, path, name, since] { archives.Sent(path, name, since); };
  return true;
}

}  // namespace tarvel::plugin
