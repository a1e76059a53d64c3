#pragma once
// The album page: the files under the folder of one playlist of the media library, the estimate of
// the archive that a download would make, and the link that starts the zip job, or why a zip of it
// cannot work. For administrators and users (the dispatcher refuses the others). The command walks
// the folder; the page shows what it found.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/library/folder_listing.h"
#include "plugin/library/media_entry.h"
#include "plugin/pages/download_pages.h"
#include "plugin/pages/page_snapshot.h"

namespace tarvel::plugin {

// What the album command found under the album's folder, in its one walk of it.
struct TAlbumFiles {
  // The files in the order found; none when the folder could not be walked.
  std::optional<std::vector<ListedFile>> files;
  bool downloads_available = false;  // the estimate and the zip link, or the disabled text
  std::string estimate;              // the zip estimate's size text
  std::string zip_album;             // the zip job's album name
  TZipRefusal zip_refusal = TZipRefusal::None;  // why no zip is offered, when none is
};

// The entry at that index of FileList, or of LatestList when latest is set (the zip link names both).
// Without an entry the page is the home menu alone; a walk that failed ends the page where it stopped.
std::string AlbumPage(const TPageSnapshot& snapshot, bool latest, std::int32_t index, const TFilePackPtr& entry,
                      const TAlbumFiles& files);

}  // namespace tarvel::plugin
