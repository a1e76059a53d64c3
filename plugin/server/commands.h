#pragma once
// The commands of the dispatcher's table. Each is a function of one request on its way (TCall) and of
// the one service of the plug-in's state that it needs: it does what it is asked for (tells the
// player, queues a job, serves a file), takes the page snapshot once what it does to the session is
// done, and has its page built from the snapshot and from what it gathered. A command runs only for a
// level that its row lets run it: the dispatcher checks that, and the commands check no level.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin/pages/page_frame.h"
#include "plugin/pages/page_snapshot.h"
#include "plugin/server/mime_table.h"
#include "plugin/server/plugin_state.h"
#include "plugin/sessions/album_archives.h"
#include "plugin/sessions/user_sessions.h"
#include "tarvel/platform/http_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

// The row count of the last listing made by any session, which the count line shows.
extern std::atomic<std::int32_t> ResultCount;

// One request on its way through the dispatcher: the request, its session as the request found it, and
// what its command leaves for the dispatcher to finish.
class TCall {
 public:
  TCall(const TPluginState& state, platform::WindowHandle form_window, const platform::HttpRequest& request,
        platform::HttpResponse& response, TUserSession& session, TSessionView found, TSettingsValues settings);

  // The pages' snapshot, taken at the first call; with the menu (the message, the manual) when asked
  // for before it is taken.
  const TPageSnapshot& Snapshot();
  void WithMenu() { with_menu_ = true; }
  // The command has changed the session (a log-in, a log-out): the snapshot reads it anew.
  void SessionChanged() { changed_ = true; }

  const platform::WindowHandle form_window;  // the work for the player's thread goes there
  const platform::HttpRequest& request;
  platform::HttpResponse& response;
  TUserSession& session;
  const TSessionView found;  // the session as the request found it

  std::string page;
  TPageFinish finish;
  bool whole_answer = false;  // the response is complete as the command left it

 private:
  const TPluginState& state_;  // read for the snapshot only
  TSettingsValues settings_;
  bool with_menu_ = false;
  bool changed_ = false;
  std::optional<TPageSnapshot> snapshot_;
};

void HomeCommand(TCall& call);
// The manual of the session's level, or the invalid-download page when downloads are disabled or the
// manual is missing. The file named in the path does not count.
void HelpCommand(TCall& call, const TMimeTable& mime_table);
void LoginPageCommand(TCall& call);
void LoginSubmitCommand(TCall& call);
void LogoutCommand(TCall& call);
void SearchCommand(TCall& call);
void LatestCommand(TCall& call);
void AllByDateCommand(TCall& call);
void RandomCommand(TCall& call);
// An album of FileList, or of LatestList when latest is set, added to the player's playlist by
// copy-data, or played at once as its whole playlist.
template <bool kLatest> void EnqueueCommand(TCall& call);
template <bool kLatest> void PlayNowCommand(TCall& call);
void PreviousCommand(TCall& call);
void PlayCommand(TCall& call);
void PauseCommand(TCall& call);
void NextCommand(TCall& call);
// "jt=<n>": entry n becomes current and play is pressed.
void JumpCommand(TCall& call);
void MonitorCommand(TCall& call);
// The building page, then the rebuild posted to the form's window.
void RebuildCommand(TCall& call);
// The playlist as the pages share it (playlist_fetch.h).
void PlaylistCommand(TCall& call, TSharedPlaylist& playlist);
template <bool kLatest> void AlbumCommand(TCall& call);
// A job for the album, queued for the player's thread, and the wait page; a session waits for one job
// at a time, and the jobs of all sessions are bounded.
template <bool kLatest> void ZipCommand(TCall& call, TAlbumArchives& archives);
void DownloadCommand(TCall& call, TAlbumArchives& archives, const TMimeTable& mime_table);

}  // namespace tarvel::plugin
