/*
 * Turns the query's index into an entry of the latest or full media list, with 0 or null instead
 * of a failure on bad input.
 */
#include "plugin/pages/query_index.h"

#include "plugin/library/media_database.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

std::int32_t IndexFromQuery(const std::string& query) {
  const std::size_t equals = query.find('=');
  std::int32_t index = 0;
  if (equals == std::string::npos || !platform::parse_int32(query.substr(equals + 1), index)) return 0;
  return index;
}

TFilePackPtr ListEntry(const TMediaLists& lists, bool latest, std::int32_t index) {
  const std::vector<TFilePackPtr>& list = latest ? lists.LatestList : lists.FileList;
  // Negatives are refused before the cast, so none wraps to a huge size_t.
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<std::size_t>(index)];
}

}  // namespace tarvel::plugin
