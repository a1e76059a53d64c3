#include "plugin/pages/query_index.h"

#include <limits>

#include "plugin/library/media_database.h"

namespace tarvel::plugin {

bool ReadInt32(const std::string& text, std::int32_t& value) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  if (at == text.size()) return false;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  if (!negative && magnitude > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::int32_t IndexFromQuery(const std::string& query) {
  const std::size_t equals = query.find('=');
  std::int32_t index = 0;
  if (equals == std::string::npos || !ReadInt32(query.substr(equals + 1), index)) return 0;
  return index;
}

TFilePackPtr ListEntry(const TMediaLists& lists, bool latest, std::int32_t index) {
  const std::vector<TFilePackPtr>& list = latest ? lists.LatestList : lists.FileList;
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<std::size_t>(index)];
}

}  // namespace tarvel::plugin
