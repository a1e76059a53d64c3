#include "plugin/server/file_serving.h"

#include <memory>

#include "plugin/pages/download_pages.h"
#include "plugin/pages/page_frame.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

std::string FileNameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

void AnswerNotFound(const TPageSnapshot& snapshot, platform::HttpResponse& response) {
  response.status = 404;
  response.content_type = PageContentType();
  response.content_text = NotFoundPage(snapshot);
}

bool LiesInsideFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  const std::string root = platform::with_trailing_backslash(platform::full_path_name(folder));
  const std::string resolved = platform::full_path_name(path);
  if (resolved.size() <= root.size() || !platform::same_text_ignoring_case(resolved.substr(0, root.size()), root))
    return false;
  std::string at = resolved.substr(0, root.size());
  for (std::size_t start = root.size(); start < resolved.size();) {
    std::size_t end = resolved.find('\\', start);
    if (end == std::string::npos) end = resolved.size();
    const std::string part = resolved.substr(start, end - start);
    // One look at the entry itself: listing its folder instead made every album page of a large
    // media folder read that whole folder.
    if (platform::is_link(at + part)) return false;
    at += part + "\\";
    start = end + 1;
  }
  return true;
}

TServed ServeLocalFile(const TMimeTable& mime_table, platform::HttpResponse& response, const std::string& path,
                       const std::string& folder) {
  if (!LiesInsideFolder(path, folder) || !platform::file_exists(path)) return TServed::Missing;
  auto file = std::make_shared<platform::OpenFile>();
  if (const std::error_code failed = file->open(path, platform::FileAccess::read, platform::FileShare::read_delete)) {
    if (platform::file_exists(path)) throw platform::file_failure(failed, "open", path);
    return TServed::Missing;  // gone since it was looked at
  }
  if (!file->is_regular_file()) return TServed::NotAFile;
  // HEAD and GET alike: the server sends the headers with the file's length, and the body unless the
  // method is HEAD.
  response.status = 200;
  response.content_type = mime_table.MimeTypeOf(FileNameOf(path));
  response.content_text.clear();
  response.served_file = path;
  response.served_file_handle = std::move(file);
  return TServed::File;
}

}  // namespace tarvel::plugin
