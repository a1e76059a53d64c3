#pragma once
// The four listings of the media library, one row per playlist shaped by the session's level: the
// search (all of it alphabetically for the text "*"), the latest additions, everything newest first,
// and a random pick. Each page starts with the home menu, gives the rows it lists for the count line,
// and walks the lists of its snapshot, so the indices in its links, and the count line that the
// finish adds from the same snapshot, belong to the lists that were shown.
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/pages/page_snapshot.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// One row: the display name as plain text for guests, with the view link for users, and with the
// play, enqueue and view links for administrators; latest rows link by LatestList index. The name is
// HTML-escaped; a level without rows adds nothing. Appended to the page, with no text made on the way.
void ListRow(std::int32_t index, std::string_view display_name, std::int32_t level, bool latest, std::string& page);

// What the request searches for: everything after the first "s=" of the parameter text, decoded
// ("+" and percent escapes).
std::string SearchTerm(const platform::HttpRequest& request);

// A listing's page and the rows it listed, which the count line shows from then on (ResultCount);
// a page that listed nothing to count leaves the count as it was.
struct TListing {
  std::string page;
  bool counted = false;
  std::int32_t rows = 0;
};

// Every level. A request without "s=" gets the menu alone, with a count of 0.
TListing SearchPage(const TPageSnapshot& snapshot, const platform::HttpRequest& request);
// For administrators and users (the dispatcher refuses the others).
TListing LatestPage(const TPageSnapshot& snapshot, const platform::HttpRequest& request);
TListing AllByDatePage(const TPageSnapshot& snapshot, const platform::HttpRequest& request);
// For administrators (the dispatcher refuses the others): MaxRandom rows drawn from the whole of
// FileList, repeats allowed.
TListing RandomPage(const TPageSnapshot& snapshot, const platform::HttpRequest& request);

}  // namespace tarvel::plugin
