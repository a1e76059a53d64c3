#include "plugin/server/downloads.h"

#include "plugin/server/file_serving.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"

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

}  // namespace

std::string DownloadPath(const platform::HttpRequest& request) {
  const std::string name = DownloadName(request);
  return name.empty() ? std::string() : ArchivePath(name);
}

bool ServeDownload(TAlbumArchives& archives, const TMimeTable& mime_table, const std::string& session_id,
                   const TPageSnapshot& snapshot, const platform::HttpRequest& request,
                   platform::HttpResponse& response) {
  const std::string name = DownloadName(request);
  if (name.empty() || !archives.BeginDownload(session_id, name)) return false;
  const std::string path = ArchivePath(name);
  // Whatever ends the download before an answer with the archive is under way sent nothing of it.
  if (!platform::file_exists(path)) {
    archives.EndDownload(name, false);
    return false;
  }
  TServed served = TServed::Missing;
  try {
    served = ServeLocalFile(mime_table, response, path, TempDir());
  } catch (...) {
    archives.EndDownload(name, false);
    throw;
  }
  if (served != TServed::File) {
    // A pipe or a device in the archive's place is no archive; it stays as it is. One that vanished
    // before it could be opened has nothing to delete.
    archives.EndDownload(name, false);
    if (served == TServed::NotAFile) return false;
    AnswerNotFound(snapshot, response);
    return true;
  }
  // A HEAD sends none of it (a download manager or a link checker asks so first): its download ends
  // here, before its head goes out, so the GET that follows it finds none under way. The open handle
  // gives the head its length.
  if (request.command == "HEAD") {
    archives.EndDownload(name, false);
    return true;
  }
  // Told once the answer has ended, its handle closed: only an answer that sent the archive whole uses
  // it up.
  response.after_sent = [&archives, name](bool whole) { archives.EndDownload(name, whole); };
  return true;
}

}  // namespace tarvel::plugin
