#include "plugin/server/downloads.h"

#include "plugin/server/file_serving.h"
#include "plugin/server/form_main.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

std::string DownloadPath(const platform::HttpRequest& request) {
  // The server has decoded every %XX escape of the path once, as the ready page's link encoded the
  // name once: the checks below see the name itself.
  static const std::string kPrefix = "/download/";
  const std::size_t at = request.document.find(kPrefix);
  if (at == std::string::npos) return {};
  const std::string name = request.document.substr(at + kPrefix.size());
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) return {};
  return platform::with_trailing_backslash(TempDir()) + name;
}

bool TDownloadClaims::Claim(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return paths_.insert(platform::ascii_lower_case(path)).second;
}

void TDownloadClaims::Release(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  paths_.erase(platform::ascii_lower_case(path));
}

bool ServeDownload(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response) {
  const std::string path = DownloadPath(request);
  if (path.empty() || !form.Downloads.Claim(path)) return false;
  if (!platform::file_exists(path)) {
    form.Downloads.Release(path);
    return false;
  }
  try {
    ServeLocalFile(form, request, response, path, TempDir());
  } catch (...) {
    form.Downloads.Release(path);
    throw;
  }
  // The file goes only after its answer has been sent whole and its handle closed; an archive that
  // vanished before it could be opened got the not-found page, and there is nothing to delete.
  const bool served = response.served_file_handle != nullptr;
  TDownloadClaims& claims = form.Downloads;
  response.after_sent = [&claims, path, served] {
    if (served) platform::delete_file(path);
    claims.Release(path);
  };
  return true;
}

}  // namespace tarvel::plugin
