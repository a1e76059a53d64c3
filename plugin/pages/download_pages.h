#pragma once
// The pages of served files, the zip job and the download: the not-found page of a file that cannot be
// served, the wait page while an album is zipped, the ready page with the one-time link, the page of
// an invalid download and the text shown when downloads are disabled. Names from the media folder are
// escaped where they enter a page, and the link to an archive is percent-encoded.
#include <string>

#include "plugin/pages/page_snapshot.h"
#include "plugin/sessions/album_archives.h"

namespace tarvel::plugin {

std::string NotFoundPage(const TPageSnapshot& snapshot);
// Reloads "/" every second.
std::string ZipWaitPage(const TPageSnapshot& snapshot, const std::string& album);
// The link to the record's archive with the archive's size text (empty when it is not there), then a
// small footer.
std::string ZipReadyPage(const TPageSnapshot& snapshot, const TZipRecord& record, const std::string& size);
std::string InvalidDownloadPage(const TPageSnapshot& snapshot);
std::string DownloadsDisabledText();
// The text of a zip that cannot be started while as many jobs as may be wait or run.
std::string ZipQueueFullText(const std::string& album);

}  // namespace tarvel::plugin
