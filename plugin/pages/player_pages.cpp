#include "plugin/pages/player_pages.h"

#include <cstdint>

#include "plugin/pages/page_frame.h"
#include "plugin/pages/query_index.h"
#include "plugin/player/winamp_requests.h"
#include "plugin/sessions/user_levels.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

using platform::html_escape;

// The refusal page for every level but administrator; true when the command must stop there.
bool Refused(const TPageContext& context, std::string& page) {
  if (context.level == kLevelAdmin) return false;
  HomeMenu(context, page);
  UnauthorisedText(page);
  return true;
}

// The context's one snapshot of the lists, so the name and the folder come from the same entry even
// while a rebuild replaces the lists.
TFilePackPtr ChosenEntry(const TPageContext& context, const platform::HttpRequest& request, bool from_latest) {
  return ListEntry(*context.lists, from_latest, IndexFromQuery(request.unparsed_params));
}

void PressButton(const TPageContext& context, const char* text, int button, std::string& page) {
  if (Refused(context, page)) return;
  RefreshBackHead(2, page);
  page += text;
  SendWinampCommand(button);
}

}  // namespace

void EnqueueAlbum(const TPageContext& context, const platform::HttpRequest& request, bool from_latest,
                  std::string& page) {
  if (Refused(context, page)) return;
  RefreshBackHead(10, page);
  const TFilePackPtr entry = ChosenEntry(context, request, from_latest);
  if (!entry) return;
  page += "Added <STRONG>" + html_escape(entry->Name.substr(0, entry->Name.find('.'))) + "</STRONG>";
  SendWinampPlayFile(entry->Path + entry->Name);
}

void PlayAlbumNow(const TPageContext& context, const platform::HttpRequest& request, bool from_latest,
                  std::string& page) {
  if (Refused(context, page)) return;
  RefreshBackHead(10, page);
  const TFilePackPtr entry = ChosenEntry(context, request, from_latest);
  if (!entry) return;
  page += "Playing <STRONG>" + html_escape(entry->Name) + "</STRONG>";
  SendWinampIpc(IPC_DELETE, 0);
  SendWinampPlayFile(entry->Path + entry->Name);
  SendWinampIpc(IPC_STARTPLAY, 0);
}

void TransportPrevious(const TPageContext& context, const platform::HttpRequest&, std::string& page) {
  PressButton(context, "<STRONG>PREVIOUS</STRONG>", WINAMP_BUTTON1, page);
}

void TransportPlay(const TPageContext& context, const platform::HttpRequest&, std::string& page) {
  PressButton(context, "<STRONG>PLAY</STRONG>", WINAMP_BUTTON2, page);
}

void TransportPause(const TPageContext& context, const platform::HttpRequest&, std::string& page) {
  PressButton(context, "<STRONG>PAUSE</STRONG>", WINAMP_BUTTON3, page);
}

void TransportNext(const TPageContext& context, const platform::HttpRequest&, std::string& page) {
  PressButton(context, "<STRONG>NEXT</STRONG>", WINAMP_BUTTON5, page);
}

void JumpToTrack(const TPageContext& context, const platform::HttpRequest& request, std::string& page) {
  if (Refused(context, page)) return;
  // Back at once to the playlist page that the jump link was on.
  RefreshBackHead(0, page);
  // The query is expected to begin with "jt=".
  const std::string& query = request.unparsed_params;
  std::int32_t index = 0;
  if (!platform::parse_int32(query.size() > 3 ? query.substr(3) : std::string(), index)) return;
  SendWinampIpc(IPC_SETPLAYLISTPOS, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(index)));
  SendWinampCommand(WINAMP_BUTTON2);
}

void PlaylistPage(const TPageContext& context, const platform::HttpRequest&, std::string& page) {
  const bool admin = context.level == kLevelAdmin;
  HomeMenu(context, page);
  const auto count = static_cast<std::int32_t>(SendWinampIpc(IPC_GETLISTLENGTH, 0));
  const auto current = static_cast<std::int32_t>(SendWinampIpc(IPC_GETLISTPOS, 0));
  if (count <= 0) return;

  page += "<BR>Showing Current Playlist<BR><BR><pre>";
  for (std::int32_t i = 0; i < count; ++i) {
    // Titles come from the files' tags and from streams.
    const std::string title = html_escape(SendWinampIpcText(IPC_GETPLAYLISTTITLE, static_cast<std::uintptr_t>(i)));
    const std::string line = std::to_string(i + 1) + " " + title;
    const std::string shown = i == current ? "<strong>" + line + "</strong>" : line;
    if (admin)
      page += "<a href=\"/a?jt=" + std::to_string(i) + "\">" + shown + "</a><br>";
    else
      page += shown + "<br>";
  }
  page += "</pre>";
}

}  // namespace tarvel::plugin
