#pragma once
// The one-shot download of a finished archive: the request's path names a file directly inside the
// temporary folder, which is served once and deleted as soon as its answer has been sent. Only a
// session that was shown the link to it may take it (a user or administrator whose zip job made it);
// anybody else is told the download is invalid and the archive stays for them. While one request
// sends an archive, the others that ask for it are told the same, so two requests at once give one
// download, never two or a torn one.
#include <mutex>
#include <set>
#include <string>

#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

class TFormMain;

// The archive that the request's (decoded) path names after its first "/download/" (exact case), in
// the temporary folder; empty unless that name is a plain name of a file directly inside it: not
// empty, no "\", "/", ":" or NUL (where the system's open would stop, taking a shorter name), neither
// "." nor "..", and no device name such as "NUL" or "CON.zip".
std::string DownloadPath(const platform::HttpRequest& request);

// The archives whose answer is being sent, by the full path that the system opens, without regard to
// letter case.
class TDownloadClaims {
 public:
  bool Claim(const std::string& path);  // false when another request has it
  void Release(const std::string& path);

 private:
  std::mutex lock_;
  std::set<std::string> paths_;
};

// Answers with the archive and deletes it once the answer is out (a HEAD request too); false, with
// nothing answered, when the request names no archive that can be downloaded now.
bool ServeDownload(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response);

}  // namespace tarvel::plugin
