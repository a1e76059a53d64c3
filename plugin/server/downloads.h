#pragma once
// The one-shot download of a finished archive: the request's path names a file directly inside the
// temporary folder, which is served to a session that may take it (a user or administrator whose zip
// job made it, album_archives.h) and used up once its answer has sent it whole; anybody else is told
// the download is invalid and the archive stays for them. While one request sends an archive, the
// others that ask for it are told the same, so two requests at once give one download, never two or a
// torn one. An answer cut short leaves the archive, and the session may ask for it again.
#include <string>

#include "plugin/pages/page_snapshot.h"
#include "plugin/server/mime_table.h"
#include "plugin/sessions/album_archives.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The archive that the request's (decoded) path names after its first "/download/" (exact case), in
// the temporary folder; empty unless that name is a plain name of a file directly inside it: not
// empty, no "\", "/", ":" or NUL (where the system's open would stop, taking a shorter name), neither
// "." nor "..", and no device name such as "NUL" or "CON.zip".
std::string DownloadPath(const platform::HttpRequest& request);

// Answers the session with the archive, which is used up once the answer has sent it whole (a HEAD
// request's leaves it); false, with nothing answered, when the request names no archive that the session
// may download now. An archive gone before it could be opened gets the not-found page (true).
bool ServeDownload(TAlbumArchives& archives, const TMimeTable& mime_table, const std::string& session_id,
                   const TPageSnapshot& snapshot, const platform::HttpRequest& request,
                   platform::HttpResponse& response);

}  // namespace tarvel::plugin
