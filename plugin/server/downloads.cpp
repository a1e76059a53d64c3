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

std::string DownloadPath(const platform::HttpRequest& request) {
  const std::string name = DownloadName(request);
  return name.empty() ? std::string() : platform::with_trailing_backslash(TempDir()) + name;
}

bool TDownloadClaims::Claim(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return paths_.insert(ClaimKey(path)).second;
}

void TDownloadClaims::Release(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  paths_.erase(ClaimKey(path));
}

bool ServeDownload(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response) {
  const std::string name = DownloadName(request);
  if (name.empty() || UserSessions->SessionLevel(request.session_id) == kLevelGuest ||
      !UserSessions->MayDownload(request.session_id, name))
    return false;
  const std::string path = platform::with_trailing_backslash(TempDir()) + name;
  if (!form.Downloads.Claim(path)) return false;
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
  TDownloadClaims& claims = form.Downloads;
  response.after_sent = [&claims, path, name, served] {
    if (served) {
      platform::delete_file(path);
      if (UserSessions) UserSessions->DownloadTaken(name);
    }
    claims.Release(path);
  };
  return true;
}

}  // namespace tarvel::plugin
