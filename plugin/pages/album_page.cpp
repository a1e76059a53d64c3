#include "plugin/pages/album_page.h"

#include "plugin/library/media_search.h"
#include "plugin/pages/page_frame.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

using platform::html_escape;

std::string AlbumPage(const TPageSnapshot& snapshot, bool latest, std::int32_t index, const TFilePackPtr& entry,
                      const TAlbumFiles& found) {
  std::string page = HomeMenu(snapshot);
  if (!entry) return page;
  const std::string& folder = entry->Path;
  // Names come from the media folder and go into the page as text.
  const std::string album = html_escape(std::string(PlaylistDisplayName(entry->Name)));

  page += "<BR>Viewing <STRONG>" + album + "</STRONG>" + "<br><br><pre>";
  if (!found.files) return page;  // the page ends where the walk failed
  for (const ListedFile& file : *found.files) {
    const std::string& path = file.path;
    const std::size_t at = path.find(folder);
    page += html_escape(at == std::string::npos ? path : path.substr(at + folder.size())) + "<br>";
  }
  page += "</pre><br>";

  if (found.downloads_available) {
    page += "<strong>Zip Estimate " + found.estimate + "</strong><br>";
    if (found.zip_refusal != TZipRefusal::None) {
      page += "<BR>" + ZipRefusedText(found.zip_album, found.zip_refusal);
      return page;
    }
    // The zip job opens in a new window. The bold element is left open; the closing tags end it.
    page += std::string("<BR><b><a href=\"/a?zip") + (latest ? "l" : "") + "=" + std::to_string(index) +
            "\" target=\"_blank\">Zip and download " + album + "</a>";
  } else {
    page += "Downloads have been disabled by the <em><b>Tarvel</b></em> admin.<br>";
  }
  return page;
}

}  // namespace tarvel::plugin
