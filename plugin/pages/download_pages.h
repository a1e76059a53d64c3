#pragma once
// The pages of served files, the zip job and the download: the not-found page of a file that cannot be
// served, the wait page while an album is zipped, the ready page with the one-time link or the page
// of a zip that made nothing, the page of an invalid download, and the texts shown when downloads are
// disabled or a zip cannot be started. Names from the media folder are escaped where they enter a
// page, and the link to an archive is percent-encoded.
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
// In place of the ready page when the job made no archive, with the same footer.
std::string ZipFailedPage(const TPageSnapshot& snapshot, const TZipRecord& record);
std::string InvalidDownloadPage(const TPageSnapshot& snapshot);
std::string DownloadsDisabledText();
// Why the zip of an album cannot work, so that it is neither offered nor started. FolderLink stays
// last: download_pages.cpp words each in a row of its own.
enum class TZipRefusal {
  None,
  NoName,          // the playlist's name gives the archive none
  NameCharacters,  // a character that Kofter's command line or the file system cannot carry
  ReservedName,    // a device's name (CON, NUL, COM1, LPT1 ...)
  TooLarge,        // 4 GiB or more: more than a ZIP archive holds
  FolderLink,      // the album's folder, or one above it in the media folder, is a link or a junction
};
// The text that says so, in place of the zip link or of the wait page.
std::string ZipRefusedText(const std::string& album, TZipRefusal refusal);
// The text of a zip that cannot be started while as many jobs as may be wait or run.
std::string ZipQueueFullText(const std::string& album);

}  // namespace tarvel::plugin
