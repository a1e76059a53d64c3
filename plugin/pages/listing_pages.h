#pragma once
// The four listings of the media library, one row per playlist shaped by the session's level: the
// search (all of it alphabetically for the text "*"), the latest additions, everything newest first,
// and a random pick. Each page starts with the home menu, sets ResultCount to the rows it lists and
// walks the one snapshot of the lists in its context, so the indices in its links, and the count line
// the dispatcher adds from the same snapshot, belong to the lists that were shown.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/pages/page_context.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The row count of the last listing made by any session, which the count line shows.
extern std::atomic<std::int32_t> ResultCount;

// One row: the display name as plain text for guests, with the view link for users, and with the
// play, enqueue and view links for administrators; latest rows link by LatestList index. The name is
// HTML-escaped; a level without rows adds nothing. Appended to the page, with no text made on the way.
void ListRow(std::int32_t index, std::string_view display_name, std::int32_t level, bool latest, std::string& page);

// What the request searches for: everything after the first "s=" of the parameter text, decoded
// ("+" and percent escapes).
std::string SearchTerm(const platform::HttpRequest& request);

// Every level. A request without "s=" gets the menu alone.
void SearchPage(const TPageContext& context, const platform::HttpRequest& request, std::string& page);
// Administrators and users; the others get the menu and the refusal, and ResultCount stays.
void LatestPage(const TPageContext& context, const platform::HttpRequest& request, std::string& page);
void AllByDatePage(const TPageContext& context, const platform::HttpRequest& request, std::string& page);
// Administrators only: MaxRandom rows drawn from the whole of FileList, repeats allowed.
void RandomPage(const TPageContext& context, const platform::HttpRequest& request, std::string& page);

}  // namespace tarvel::plugin
