#pragma once
// How a request becomes a page: the command numbers, the classification of a request, who may run
// each command, and the dispatch that the main form's HTTPServerCommandGet hands every request to.
#include <cstdint>

#include <string>

#include "plugin/server/plugin_state.h"
#include "tarvel/platform/http_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

enum : std::int32_t {
  kCmdHome = 0,
  kCmdHelp = 1,
  kCmdLoginPage = 2,
  kCmdLoginSubmit = 3,
  kCmdLogout = 4,
  kCmdSearch = 5,
  kCmdEnqueue = 6,
  kCmdPlayNow = 7,
  kCmdEnqueueLatest = 8,
  kCmdPlayNowLatest = 9,
  kCmdShowLatest = 10,
  kCmdShowAllDate = 11,
  kCmdShowRandom = 12,
  kCmdPrevious = 13,
  kCmdPlay = 14,
  kCmdPause = 15,
  kCmdNext = 16,
  kCmdJumpToTrack = 17,
  kCmdMonitor = 18,
  kCmdRebuild = 19,
  kCmdViewPlaylist = 20,
  kCmdViewAlbum = 21,
  kCmdViewAlbumLatest = 22,
  kCmdZip = 23,
  kCmdZipLatest = 24,
  kCmdDownload = 25,
};
constexpr std::int32_t kCommandCount = 26;

// The query text decides (letter case counting; of several keys the later test wins), then the path
// in lower case: "/help" anywhere, "/download" or "/login" at its start.
std::int32_t ClassifyRequest(const platform::HttpRequest& request);

// The log name of a command number (0 to 25), from its row of the command table; empty for any other
// number. The monitor's is never written: CommandLogged is false for it.
std::string CommandLogName(std::int32_t command);
bool CommandLogged(std::int32_t command);

// Who may run a command. The dispatcher alone checks it, before anything of the command runs, and
// forwards along the daisy chain only what it lets the requester run.
enum class TAccess { All, AdminOrUser, Admin };
TAccess CommandAccess(std::int32_t command);
bool LevelAllows(TAccess access, std::int32_t level);

// Registers the request's session entry (the server's record of the session, user_sessions.h); answers
// a request that has come back round the daisy chain 508, logged and unrun; forwards the request along
// the chain when its level lets it run here and it is no zip or download; answers from the two
// gates (the media database being built, the session's zip job), between which "/favicon.ico" gets the
// not-found page unlogged; otherwise logs the request, runs its command, or builds the refusal for a
// level below the command's, and finishes the page with the count line, the footer and the closing
// tags. The commands post their work for the player's thread to the form's window. An error that
// leaves it is the server's to answer (status 500 with its message).
void DispatchRequest(TPluginState& state, platform::WindowHandle form_window, const platform::HttpRequest& request,
                     platform::HttpResponse& response);

}  // namespace tarvel::plugin
