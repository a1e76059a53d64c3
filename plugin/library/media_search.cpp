#include "plugin/library/media_search.h"

#include "plugin/library/media_database.h"

namespace tarvel::plugin {

std::string UpperCaseAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string PlaylistDisplayName(const std::string& name) {
  const std::size_t extension = UpperCaseAscii(name).find(".M3U");
  return extension == std::string::npos ? std::string() : name.substr(0, extension);
}

std::vector<std::int32_t> SearchFileList(const TMediaLists& lists, const std::string& term) {
  std::vector<std::int32_t> found;
  if (term.empty()) return found;
  const std::string wanted = UpperCaseAscii(term);
  for (std::size_t index = 0; index < lists.SearchNames.size(); ++index)
    if (lists.SearchNames[index].find(wanted) != std::string::npos) found.push_back(static_cast<std::int32_t>(index));
  return found;
}

}  // namespace tarvel::plugin
