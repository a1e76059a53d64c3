#include "plugin/pages/album_page.h"

#include <exception>

#include "plugin/library/folder_listing.h"
#include "plugin/library/media_search.h"
#include "plugin/pages/page_frame.h"
#include "plugin/pages/query_index.h"
#include "plugin/pages/size_estimate.h"
#include "plugin/sessions/user_levels.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

using platform::html_escape;

void AlbumPage(const TPageContext& context, const platform::HttpRequest& request, bool latest, std::string& page) {
  const std::int32_t level = context.level;
  if (HomeMenuOrRefusal(context, level == kLevelAdmin || level == kLevelUser, page)) return;
  try {
    const std::int32_t index = IndexFromQuery(request.unparsed_params);
    const TFilePackPtr entry = ListEntry(*context.lists, latest, index);
    if (!entry) return;
    const std::string& folder = entry->Path;
    // Names come from the media folder and go into the page as text.
    const std::string album = html_escape(std::string(PlaylistDisplayName(entry->Name)));

    page += "<BR>Viewing <STRONG>" + album + "</STRONG>" + "<br><br><pre>";
    // One walk of the folder gives the names and the sizes that the estimate adds up.
    const std::vector<ListedFile> files = ListFiles(folder, "*.*", true);
    for (const ListedFile& file : files) {
      const std::string& path = file.path;
      const std::size_t at = path.find(folder);
      page += html_escape(at == std::string::npos ? path : path.substr(at + folder.size())) + "<br>";
    }
    page += "</pre><br>";

    if (DownloadsAvailable()) {
      page += "<strong>Zip Estimate " + FolderSizeEstimate(files) + "</strong><br>";
      // The zip job opens in a new window. The bold element is left open; the closing tags end it.
      page += std::string("<BR><b><a href=\"/a?zip") + (latest ? "l" : "") + "=" + std::to_string(index) +
              "\" target=\"_blank\">Zip and download " + album + "</a>";
    } else {
      page += "Downloads have been disabled by the <em><b>Tarvel</b></em> admin.<br>";
    }
  } catch (const std::exception&) {
    // The page ends as built so far.
  }
}

}  // namespace tarvel::plugin
