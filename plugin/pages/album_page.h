#pragma once
// The album page: the files under the folder of one playlist of the media library, the estimate of
// the archive that a download would make, and the link that starts the zip job. For administrators
// and users; any other level gets the home menu and the refusal text.
#include <string>

#include "plugin/pages/page_context.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The entry that the query's index names in FileList, or in LatestList when latest is set. An index
// outside the list, or an error while the folder is walked, ends the page where it stopped.
void AlbumPage(const TPageContext& context, const platform::HttpRequest& request, bool latest, std::string& page);

}  // namespace tarvel::plugin
