#pragma once
// The pages of served files, the zip job and the download: the not-found page of a file that cannot be
// served, the wait page while an album is zipped, the ready page with the one-time link, the page of
// an invalid download and the text shown when downloads are disabled. Names from the media folder are
// escaped where they enter a page, and the link to an archive is percent-encoded.
#include <string>

#include "plugin/sessions/user_sessions.h"

namespace tarvel::plugin {

void NotFoundPage(std::string& page);
// Reloads "/" every second.
void ZipWaitPage(const std::string& album, std::string& page);
// The link to the record's archive in the temporary folder with the archive's size (empty when it is
// not there), then a small footer.
void ZipReadyPage(const TZipRecord& record, std::string& page);
void InvalidDownloadPage(std::string& page);
void DownloadsDisabledText(std::string& page);  // appends
// Appends the text of a zip that cannot be started while as many jobs as may be wait or run.
void ZipQueueFullText(const std::string& album, std::string& page);

}  // namespace tarvel::plugin
