#pragma once
// What a page reads of the plug-in's state besides the request and the settings: the media lists, the
// latest count, the rebuild's progress and the session's level and name. The dispatcher fills it for
// the request just before it builds the page, after anything that the command itself changes of the
// session (a log-in, a log-out), so every part of one page reads the same values.
#include <cstdint>
#include <string>

#include "plugin/library/media_database.h"
#include "plugin/sessions/user_levels.h"

namespace tarvel::plugin {

struct TPageContext {
  TMediaListsPtr lists;           // one snapshot: the rows, the indices in their links and the counts
  std::int32_t latest_limit = 0;  // rows of the latest listing (LatestLimit)
  std::int32_t found_count = 0;   // playlists found so far by a rebuild (FoundCount)
  std::int32_t level = kLevelGuest;
  std::string display_name = "anonymous";  // the session's user name; "anonymous" without one
};

}  // namespace tarvel::plugin
