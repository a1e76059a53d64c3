#include "plugin/server/downloads.h"

#include "plugin/server/file_serving.h"
#include "plugin/server/form_main.h"
#include "plugin/sessions/user_sessions.h"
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
  LetGo(key);
}

void TArchiveClaims::Sent(const std::string& path, std::uint64_t since) {
  const std::string key = ClaimKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  const TArchive& archive = archives_[key];
  if (archive.changed <= since && archive.jobs == 0) platform::delete_file(path);
  LetGo(key);
}

void TArchiveClaims::JobStarted(const std::string& path) { Change(path, 1); }

void TArchiveClaims::JobEnded(const std::string& path) { Change(path, -1); }

std::uint64_t TArchiveClaims::LinkShown(const std::string& path) { return Change(path, 0); }

std::uint64_t TArchiveClaims::Change(const std::string& path, int jobs) {
  const std::string key = ClaimKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  const std::uint64_t turn = ++turn_;
  auto found = archives_.find(key);
  // An archive that is neither sent nor made has nobody who would look at its change.
  if (found == archives_.end() && jobs <= 0) return turn;
  if (found == archives_.end()) found = archives_.emplace(key, TArchive{}).first;
  found->second.changed = turn;
  found->second.jobs += jobs;
  if (!found->second.sending && found->second.jobs <= 0) archives_.erase(found);
  return turn;
}

void TArchiveClaims::LetGo(const std::string& key) {
  auto found = archives_.find(key);
  if (found == archives_.end()) return;
  found->second.sending = false;
  if (found->second.jobs <= 0) archives_.erase(found);
}

bool ServeDownload(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response) {
  const std::string name = DownloadName(request);
  if (name.empty() || UserSessions->SessionLevel(request.session_id) == kLevelGuest ||
      !UserSessions->MayDownload(request.session_id, name))
    return false;
  const std::string path = ArchivePath(name);
  std::uint64_t since = 0;
  if (!form.Downloads.Claim(path, since)) return false;
  if (!platform::file_exists(path)) {
    form.Downloads.Release(path);
    return false;
  }
  bool answered = false;
  try {
    // A pipe or a device in the archive's place is no archive; it stays as it is.
    answered = ServeLocalFile(form, request, response, path, TempDir());
  } catch (...) {
    form.Downloads.Release(path);
    throw;
  }
  if (!answered) {
    form.Downloads.Release(path);
    return false;
  }
  // The file goes only after its answer has been sent whole and its handle closed; an archive that
  // vanished before it could be opened got the not-found page, and there is nothing to delete.
  const bool served = response.served_file_handle != nullptr;
  TArchiveClaims& claims = form.Downloads;
  response.after_sent = [&claims, path, name, served, since] {
    if (!served) {
      claims.Release(path);
      return;
    }
    // The sessions shown the link before this download began shared what it sent; their rights go
    // before the claim does, so none of them can take the name again in between.
    if (UserSessions) UserSessions->DownloadTaken(name, since);
    claims.Sent(path, since);
  };
  return true;
}

}  // namespace tarvel::plugin
