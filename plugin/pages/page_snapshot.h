#pragma once
// What the pages of one request read, taken once by the dispatcher after the command has done what
// it does to the session (a log-in, a log-out): the settings, the session's level and name, the media
// lists and their counts, the session's message and whether its level's manual exists. Every page
// builder is a function of it and of what its command hands it, so every part of one page reads the
// same values and no page reads a file or the player itself.
#include <cstdint>
#include <string>

#include "plugin/library/media_database.h"
#include "plugin/sessions/user_levels.h"
#include "plugin/settings/settings_values.h"

namespace tarvel::plugin {

struct TPageSnapshot {
  TSettingsValues settings;
  bool users_configured = false;  // the users list has lines: logging out means something
  TMediaListsPtr lists;           // one snapshot: the rows, the indices in their links and the counts
  std::int32_t latest_limit = 0;  // rows of the latest listing (LatestLimit)
  std::int32_t found_count = 0;   // playlists found so far by a rebuild (FoundCount)
  std::int32_t level = kLevelGuest;
  std::string display_name = "anonymous";  // the session's user name; "anonymous" without one
  // Read only for the pages that show the home menu: the HTML of the session's message file (that of
  // "anonymous" for a guest), and whether the level's manual exists (looked for when downloads are on).
  std::string message;
  bool manual_exists = false;
};

}  // namespace tarvel::plugin
