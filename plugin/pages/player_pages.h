#pragma once
// Steering the player from the browser: an album of the media library added to the player's playlist
// or played at once, the previous, play, pause and next buttons, a jump to an entry of the playlist,
// and the page that lists the playlist. Each builds its page into the given text; the dispatcher adds
// the footer and the closing tags. All but the playlist page are for administrators: any other level
// gets the home menu and the refusal text, and the player is not touched.
//
// Every request to the player is a blocking send handled on its user-interface thread; none is sent
// while a lock is held.
#include <string>

#include "plugin/pages/page_context.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The entry that the query's index names in FileList, or in LatestList when from_latest is set, added
// to the player's playlist by copy-data. An index outside the list leaves the going-back head alone.
void EnqueueAlbum(const TPageContext& context, const platform::HttpRequest& request, bool from_latest,
                  std::string& page);
// The same entry as the player's whole playlist, started.
void PlayAlbumNow(const TPageContext& context, const platform::HttpRequest& request, bool from_latest,
                  std::string& page);

void TransportPrevious(const TPageContext& context, const platform::HttpRequest& request, std::string& page);
void TransportPlay(const TPageContext& context, const platform::HttpRequest& request, std::string& page);
void TransportPause(const TPageContext& context, const platform::HttpRequest& request, std::string& page);
void TransportNext(const TPageContext& context, const platform::HttpRequest& request, std::string& page);

// "jt=<n>": entry n becomes current and play is pressed; the page goes back at once.
void JumpToTrack(const TPageContext& context, const platform::HttpRequest& request, std::string& page);

// The home menu and the player's playlist, numbered from 1, the current entry in bold; for
// administrators every line links to its jump. Every level.
void PlaylistPage(const TPageContext& context, const platform::HttpRequest& request, std::string& page);

}  // namespace tarvel::plugin
