#pragma once
// Answering a request with a local file (a help manual, a finished archive) instead of a page: the
// file's bytes for GET and POST, its headers alone for HEAD, and the not-found page with status 404
// for a file that is missing or lies outside the folder it was asked from.
#include <string>

#include "plugin/pages/page_snapshot.h"
#include "plugin/server/mime_table.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// True when the path, with "." and ".." resolved and "/" taken as "\", lies below the folder by whole
// segments (letter case ignored), and no part of it below the folder is a symbolic link or a junction.
bool LiesInsideFolder(const std::string& path, const std::string& folder);

// The not-found page with status 404, the whole answer.
void AnswerNotFound(const TPageSnapshot& snapshot, platform::HttpResponse& response);

// What ServeLocalFile did: answered with the file, or nothing, the file being missing (or outside
// its folder, or gone since it was looked at), or no regular file.
enum class TServed { File, Missing, NotAFile };

// The folder is the one the caller built the path in; the file's type comes from the MIME table.
// The file is opened for reading with others allowed to read, rename and delete it but not to write,
// and sent in pieces from that handle: nobody changes it while it is sent, and a zip job that makes
// its name again is not held back by it. What opens as anything but a regular file (a pipe, a device,
// a socket; looked at on the open handle, and the open never waits) is not served. A file that exists
// but cannot be opened throws platform::FileError (the server's status 500).
TServed ServeLocalFile(const TMimeTable& mime_table, platform::HttpResponse& response, const std::string& path,
                       const std::string& folder);

}  // namespace tarvel::plugin
