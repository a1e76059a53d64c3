// The listing pages. Names and the search text come from outside the page's literals, so they are
// escaped where they enter it; the links carry only row indices.
#include "plugin/pages/listing_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "plugin/library/media_database.h"
#include "plugin/library/media_search.h"
#include "plugin/pages/page_frame.h"
#include "plugin/sessions/user_levels.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

namespace {

using platform::html_escape;

std::string_view DisplayNameAt(const std::vector<TFilePackPtr>& list, std::size_t index) {
  return PlaylistDisplayName(list[index]->Name);
}

// Room for the rows about to be appended, so the page grows once.
void ReserveRows(std::string& page, std::size_t rows) { page.reserve(page.size() + rows * 128 + 64); }

// Seeded once per thread, from the clock and the thread, so pages built at the same moment on two
// connections draw differently.
std::mt19937& RandomEngine() {
  thread_local std::mt19937 engine(static_cast<std::mt19937::result_type>(
      static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
      std::hash<std::thread::id>{}(std::this_thread::get_id())));
  return engine;
}

}  // namespace

void ListRow(std::int32_t index, std::string_view display_name, std::int32_t level, bool latest, std::string& page) {
  char number[16];
  const int digits = std::snprintf(number, sizeof number, "%d", static_cast<int>(index));
  const std::string_view i(number, static_cast<std::size_t>(digits));
  switch (level) {
    case kLevelGuest:
      platform::append_html_escaped(page, display_name);
      page += "<br>";
      break;
    case kLevelAdmin:
      page += latest ? "[<a href=\"/a?pl=" : "[<a href=\"/a?p=";
      page += i;
      page += latest ? "\" >play</a>] <a href=\"/a?al=" : "\" >play</a>] <a href=\"/a?a=";
      page += i;
      page += "\" >";
      platform::append_html_escaped(page, display_name);
      page += latest ? "</a> [<a href=\"a?vl=" : "</a> [<a href=\"a?v=";
      page += i;
      page += "\">dl</a>]<br>";
      break;
    case kLevelUser:
      platform::append_html_escaped(page, display_name);
      page += latest ? " [<a href=\"a?vl=" : " [<a href=\"a?v=";
      page += i;
      page += "\">dl</a>]<br>";
      break;
    default:
      break;
  }
}

std::string SearchTerm(const platform::HttpRequest& request) {
  const std::size_t key = request.unparsed_params.find("s=");
  if (key == std::string::npos) return {};
  return platform::form_decode(request.unparsed_params.substr(key + 2));
}

TListing SearchPage(const TPageSnapshot& snapshot, const platform::HttpRequest& request) {
  const TMediaLists& lists = *snapshot.lists;
  const std::int32_t level = snapshot.level;
  TListing listing{HomeMenu(snapshot), true, 0};
  std::string& page = listing.page;
  if (request.unparsed_params.find("s=") == std::string::npos) return listing;

  const std::string term = SearchTerm(request);
  std::int32_t rows = 0;
  if (term == "*") {
    ReserveRows(page, lists.FileList.size());
    page += "<BR><B>Showing all - Alphabetical ...</B><BR><BR><PRE>";
    for (std::size_t index = 0; index < lists.FileList.size(); ++index, ++rows)
      ListRow(static_cast<std::int32_t>(index), DisplayNameAt(lists.FileList, index), level, false, page);
  } else {
    const std::vector<std::int32_t> found = SearchFileList(lists, term);
    ReserveRows(page, found.size());
    page += "<BR><B>Searching items for '" + html_escape(term) + "'...</B><BR><BR><PRE>";
    for (const std::int32_t index : found) {
      ListRow(index, DisplayNameAt(lists.FileList, static_cast<std::size_t>(index)), level, false, page);
      ++rows;
    }
  }
  page += "</PRE>";
  listing.rows = rows;
  return listing;
}

TListing LatestPage(const TPageSnapshot& snapshot, const platform::HttpRequest&) {
  const TMediaLists& lists = *snapshot.lists;
  const std::int32_t level = snapshot.level;
  TListing listing{HomeMenu(snapshot), true, 0};
  std::string& page = listing.page;
  // The menu's, the heading's and the rows' limit: the snapshot's, whatever a settings load sets meanwhile.
  const std::int32_t limit = snapshot.latest_limit;
  ReserveRows(page, static_cast<std::size_t>(std::max(limit, 0)));
  page += "<BR><B>Showing the latest " + std::to_string(limit) + " additions ...</B><BR><BR><PRE>";
  std::int32_t rows = 0;
  for (std::size_t index = 0; rows < limit && index < lists.LatestList.size(); ++index, ++rows)
    ListRow(static_cast<std::int32_t>(index), DisplayNameAt(lists.LatestList, index), level, true, page);
  page += "</pre>";
  listing.rows = rows;
  return listing;
}

TListing AllByDatePage(const TPageSnapshot& snapshot, const platform::HttpRequest&) {
  const TMediaLists& lists = *snapshot.lists;
  const std::int32_t level = snapshot.level;
  TListing listing{HomeMenu(snapshot), true, 0};
  std::string& page = listing.page;
  // Below 2 no group is ever full, so no empty lines.
  const std::int32_t group = snapshot.latest_limit / 2;
  ReserveRows(page, lists.LatestList.size());
  page += "<BR><B>Showing all - latest first ...</B><BR><BR><PRE>";
  std::int32_t in_group = 0;
  std::int32_t rows = 0;
  for (std::size_t index = 0; index < lists.LatestList.size(); ++index, ++rows) {
    ListRow(static_cast<std::int32_t>(index), DisplayNameAt(lists.LatestList, index), level, true, page);
    if (++in_group == group) {
      page += "<br>";
      in_group = 0;
    }
  }
  page += "</pre>";
  listing.rows = rows;
  return listing;
}

TListing RandomPage(const TPageSnapshot& snapshot, const platform::HttpRequest&) {
  const TMediaLists& lists = *snapshot.lists;
  const std::int32_t level = snapshot.level;
  TListing listing{HomeMenu(snapshot), true, 0};
  std::string& page = listing.page;
  const std::int32_t wanted = snapshot.settings.MaxRandom;
  page += "<BR><B>Showing random " + std::to_string(wanted) + " ...</B><BR><BR><PRE>";
  std::int32_t rows = 0;
  if (!lists.FileList.empty()) {
    // Every entry can be drawn, the last one in name order included.
    std::uniform_int_distribution<std::size_t> draw(0, lists.FileList.size() - 1);
    std::mt19937& engine = RandomEngine();
    for (; rows < wanted; ++rows) {
      const std::size_t index = draw(engine);
      ListRow(static_cast<std::int32_t>(index), DisplayNameAt(lists.FileList, index), level, false, page);
    }
  }
  page += "</pre>";
  // The rows shown: none when the library is empty, however many were asked for.
  listing.rows = rows;
  return listing;
}

}  // namespace tarvel::plugin
