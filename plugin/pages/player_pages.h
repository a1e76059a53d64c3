#pragma once
// The pages of steering the player from the browser: an album added to the player's playlist or
// played at once, the previous, play, pause and next buttons, a jump to an entry of the playlist, and
// the page that lists the playlist. The commands (server/commands.h) do what the player is asked for
// and hand these builders what they show. All but the playlist page are for administrators; any other
// level gets the refusal page.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/library/media_entry.h"
#include "plugin/pages/page_snapshot.h"
#include "plugin/player/playlist_fetch.h"

namespace tarvel::plugin {

// After adding the entry to the playlist, or playing it as the whole playlist: the page goes back
// after 10 seconds and names the album; without an entry (an index outside the list) the head alone.
std::string AlbumAddedPage(const TPageSnapshot& snapshot, const TFilePackPtr& entry);
std::string AlbumPlayingPage(const TPageSnapshot& snapshot, const TFilePackPtr& entry);
// After a button: the page goes back after 2 seconds and names the button ("<STRONG>PLAY</STRONG>").
std::string ButtonPage(const TPageSnapshot& snapshot, const char* button_text);
// After a jump: back at once to the playlist page that the jump link was on.
std::string JumpPage(const TPageSnapshot& snapshot);

// The home menu and the playlist, numbered from 1, the current entry in bold; for administrators
// every line links to its jump. Every level.
std::string PlaylistPage(const TPageSnapshot& snapshot, const TPlaylist& playlist);

}  // namespace tarvel::plugin
