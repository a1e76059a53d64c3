#pragma once
// The list index that the album and player commands read from the query text, and the entry of a
// media list that it names.
#include <cstdint>
#include <string>

#include "plugin/library/media_entry.h"

namespace tarvel::plugin {

struct TMediaLists;

// The text after the query's first "=", whatever key stands before it, read as a whole decimal int32;
// 0 when it is no such number ("a=5" gives 5; "a=5&x=1" and "x=1&a=5" give 0).
std::int32_t IndexFromQuery(const std::string& query);

// Element index of LatestList when latest is set, else of FileList; null when the list has no such
// element (a negative index included).
TFilePackPtr ListEntry(const TMediaLists& lists, bool latest, std::int32_t index);

}  // namespace tarvel::plugin
