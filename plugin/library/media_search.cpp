#include "plugin/library/media_search.h"

#include "plugin/library/media_database.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

std::string PlaylistDisplayName(const std::string& name) {
  const std::size_t extension = platform::ascii_upper_case(name).find(".M3U");
  return extension == std::string::npos ? std::string() : name.substr(0, extension);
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
