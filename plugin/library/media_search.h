#pragma once
// What the listings show of a playlist and how a search finds it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::plugin {

struct TMediaLists;

// The name up to, not including, its first ".m3u", in whatever case the extension is written
// ('Live.M3U' shows as 'Live'); empty when the name holds none. A part of the name itself.
std::string_view PlaylistDisplayName(const std::string& name);

// The indices into FileList, in its order, of the entries whose display name holds the term, both
// compared upper-cased. An empty term finds nothing, and an empty display name is found by no term.
std::vector<std::int32_t> SearchFileList(const TMediaLists& lists, const std::string& term);

}  // namespace tarvel::plugin
