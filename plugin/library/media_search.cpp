/*
 * Turns playlist file names into the names the listings show and finds entries by a part of that
 * name. The search reads the SearchNames that BuildMediaLists fills from PlaylistDisplayName, so
 * the indices it returns follow FileList.
 */
#include "plugin/library/media_search.h"

#include "plugin/library/media_database.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

std::string_view PlaylistDisplayName(const std::string& name) {
  // Only a dot with at least three characters after it is tested. For example, 'a.b.m3u' passes
  // the dot at 1 and matches at 3, giving 'a.b'.
  for (std::size_t at = name.find('.'); at != std::string::npos && at + 4 <= name.size(); at = name.find('.', at + 1))
    if (platform::ascii_upper(name[at + 1]) == 'M' && name[at + 2] == '3' && platform::ascii_upper(name[at + 3]) == 'U')
      return std::string_view(name).substr(0, at);
  return {};
}

std::vector<std::int32_t> SearchFileList(const TMediaLists& lists, const std::string& term) {
  std::vector<std::int32_t> found;
  if (term.empty()) return found;
  const std::string wanted = platform::ascii_upper_case(term);
  for (std::size_t index = 0; index < lists.SearchNames.size(); ++index)
    if (lists.SearchNames[index].find(wanted) != std::string::npos) found.push_back(static_cast<std::int32_t>(index));
  return found;
}

}  // namespace tarvel::plugin
