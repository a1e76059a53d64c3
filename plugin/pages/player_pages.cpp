/*
 * Builds the pages shown after a player command: each short page is a head that goes back after a
 * delay plus a line naming what was done, and the playlist page adds a numbered listing to the
 * home menu.
 */
#include "plugin/pages/player_pages.h"

#include "plugin/pages/page_frame.h"
#include "plugin/sessions/user_levels.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

using platform::html_escape;

std::string AlbumAddedPage(const TPageSnapshot& snapshot, const TFilePackPtr& entry) {
  std::string page = RefreshBackHead(snapshot, 10);
  // Only the name before its first dot is shown, so "Blue.m3u" shows as "Blue"; a name without a
  // dot stays whole.
  if (entry) page += "Added <STRONG>" + html_escape(entry->Name.substr(0, entry->Name.find('.'))) + "</STRONG>";
  return page;
}

std::string AlbumPlayingPage(const TPageSnapshot& snapshot, const TFilePackPtr& entry) {
  std::string page = RefreshBackHead(snapshot, 10);
  if (entry) page += "Playing <STRONG>" + html_escape(entry->Name) + "</STRONG>";
  return page;
}

std::string ButtonPage(const TPageSnapshot& snapshot, const char* button_text) {
  return RefreshBackHead(snapshot, 2) + button_text;
}

std::string JumpPage(const TPageSnapshot& snapshot) { return RefreshBackHead(snapshot, 0); }

std::string PlaylistPage(const TPageSnapshot& snapshot, const TPlaylist& playlist) {
  const bool admin = snapshot.level == kLevelAdmin;
  std::string page = HomeMenu(snapshot);
  if (playlist.titles.empty()) return page;

  page += "<BR>Showing Current Playlist<BR><BR><pre>";
  for (std::size_t i = 0; i < playlist.titles.size(); ++i) {
    // Titles come from the files' tags and from streams.
    const std::string line = std::to_string(i + 1) + " " + html_escape(playlist.titles[i]);
    // A negative current position matches no line, so nothing is bold.
    const bool current = static_cast<std::int64_t>(i) == playlist.current;
    const std::string shown = current ? "<strong>" + line + "</strong>" : line;
    if (admin)
      page += "<a href=\"/a?jt=" + std::to_string(i) + "\">" + shown + "</a><br>";
    else
      page += shown + "<br>";
  }
  page += "</pre>";
  return page;
}

}  // namespace tarvel::plugin
