// The one handler of every request: the session is registered, a request that has come back round the
// daisy chain is answered at once, the request is classified and, when the session's level may run its
// command, forwarded along the daisy chain (a zip or a download excepted); two gates may answer at
// once (the media database being built, the session's zip job), and otherwise the request is logged,
// run through the command table (or refused there, by the level its row gives) and finished with the
// count line, the footer and the closing tags. The dispatcher writes no markup of its own: the pages do.
#include "plugin/server/request_dispatcher.h"

#include <iterator>
#include <string>

#include "plugin/pages/download_pages.h"
#include "plugin/pages/page_frame.h"
#include "plugin/library/size_estimate.h"
#include "plugin/server/access_log.h"
#include "plugin/server/commands.h"
#include "plugin/server/file_serving.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

// Each row gives its command the one service it needs of the plug-in's state.
using TCommandRun = void (*)(TCall& call, TPluginState& state);

// What a session below a command's level gets instead, with the footer: the home menu and the
// unauthorised text, with the count line where the command is a listing (the count stays as the last
// listing left it); a download is for users and administrators, and is none for anybody else.
enum class TRefusal { None, Unauthorised, UnauthorisedCounted, InvalidDownload };

struct TCommandRow {
  std::int32_t command;  // its own number: the table is checked against the enum below
  const char* log_name;  // null: the request is not logged
  TAccess access;
  TRefusal refusal;  // None exactly where every level may run it
  bool menu;         // the page shows the home menu (and so the session's message and help link)
  TCommandRun run;
};

template <void (*Command)(TCall&)>
void Run(TCall& call, TPluginState&) {
  Command(call);
}

// A command that steers the player: the playlist pages ask it anew from then on, so the page after
// it shows what it changed.
template <void (*Command)(TCall&)>
void Steer(TCall& call, TPluginState& state) {
  Command(call);
  state.Playlist.Changed();
}

constexpr TCommandRow kCommands[] = {
    {kCmdHome, "HOME", TAccess::All, TRefusal::None, true, Run<HomeCommand>},
    {kCmdHelp, "HELP", TAccess::All, TRefusal::None, false,
     [](TCall& call, TPluginState& state) { HelpCommand(call, state.MimeTable); }},
    {kCmdLoginPage, "LOGIN PAGE", TAccess::All, TRefusal::None, true, Run<LoginPageCommand>},
    {kCmdLoginSubmit, "LOGIN SUBMIT", TAccess::All, TRefusal::None, true, Run<LoginSubmitCommand>},
    {kCmdLogout, "LOGOUT", TAccess::All, TRefusal::None, true, Run<LogoutCommand>},
    {kCmdSearch, "SEARCH", TAccess::All, TRefusal::None, true, Run<SearchCommand>},
    {kCmdEnqueue, "ENQUEUE", TAccess::Admin, TRefusal::Unauthorised, false, Steer<EnqueueCommand<false>>},
    {kCmdPlayNow, "PLAY NOW", TAccess::Admin, TRefusal::Unauthorised, false, Steer<PlayNowCommand<false>>},
    {kCmdEnqueueLatest, "ENQUEUE LATEST", TAccess::Admin, TRefusal::Unauthorised, false, Steer<EnqueueCommand<true>>},
    {kCmdPlayNowLatest, "PLAY NOW LATEST", TAccess::Admin, TRefusal::Unauthorised, false, Steer<PlayNowCommand<true>>},
    {kCmdShowLatest, "SHOW LATEST", TAccess::AdminOrUser, TRefusal::UnauthorisedCounted, true, Run<LatestCommand>},
    {kCmdShowAllDate, "SHOW LATEST (ALL)", TAccess::AdminOrUser, TRefusal::UnauthorisedCounted, true,
     Run<AllByDateCommand>},
    {kCmdShowRandom, "SHOW RANDOM", TAccess::Admin, TRefusal::UnauthorisedCounted, true, Run<RandomCommand>},
    {kCmdPrevious, "PREVIOUS", TAccess::Admin, TRefusal::Unauthorised, false, Steer<PreviousCommand>},
    {kCmdPlay, "PLAY", TAccess::Admin, TRefusal::Unauthorised, false, Steer<PlayCommand>},
    {kCmdPause, "PAUSE", TAccess::Admin, TRefusal::Unauthorised, false, Steer<PauseCommand>},
    {kCmdNext, "NEXT", TAccess::Admin, TRefusal::Unauthorised, false, Steer<NextCommand>},
    {kCmdJumpToTrack, "NAVIGATE PLAYLIST", TAccess::Admin, TRefusal::Unauthorised, false, Steer<JumpCommand>},
    // The monitor reloads itself every second: its requests are not logged.
    {kCmdMonitor, nullptr, TAccess::All, TRefusal::None, false, Run<MonitorCommand>},
    {kCmdRebuild, "REBUILD DB", TAccess::Admin, TRefusal::Unauthorised, false, Run<RebuildCommand>},
    {kCmdViewPlaylist, "VIEW PLAYLIST", TAccess::All, TRefusal::None, true, 
     [](TCall& call, TPluginState& state) { PlaylistCommand(call, state.Playlist); }},
    {kCmdViewAlbum, "VIEW ALBUM", TAccess::AdminOrUser, TRefusal::Unauthorised, true, Run<AlbumCommand<false>>},
    {kCmdViewAlbumLatest, "VIEW ALBUM", TAccess::AdminOrUser, TRefusal::Unauthorised, true, Run<AlbumCommand<true>>},
    {kCmdZip, "ZIP ALBUM", TAccess::AdminOrUser, TRefusal::Unauthorised, true,
     [](TCall& call, TPluginState& state) { ZipCommand<false>(call, state.Archives); }},
    {kCmdZipLatest, "ZIP ALBUM", TAccess::AdminOrUser, TRefusal::Unauthorised, true,
     [](TCall& call, TPluginState& state) { ZipCommand<true>(call, state.Archives); }},
    {kCmdDownload, "DOWNLOAD ALBUM", TAccess::AdminOrUser, TRefusal::InvalidDownload, false,
     [](TCall& call, TPluginState& state) { DownloadCommand(call, state.Archives, state.MimeTable); }},
};

// A command is added with its row, and its row says who may run it and what the others get.
constexpr bool RowsMatchTheCommands() {
  if (std::size(kCommands) != static_cast<std::size_t>(kCommandCount)) return false;
  for (std::int32_t n = 0; n < kCommandCount; ++n) {
    const TCommandRow& row = kCommands[n];
    if (row.command != n || (row.access == TAccess::All) != (row.refusal == TRefusal::None))
      return false;
  }
  return true;
}
static_assert(RowsMatchTheCommands(), "one row per command, in the enum's order, each with its access and refusal");

void Refuse(TCall& call, TRefusal refusal) {
  switch (refusal) {
    case TRefusal::None:
      break;
    case TRefusal::Unauthorised:
      call.WithMenu();
      call.page = RefusalPage(call.Snapshot());
      break;
    case TRefusal::UnauthorisedCounted:
      call.WithMenu();
      call.page = RefusalPage(call.Snapshot());
      call.finish.count_line = true;
      break;
    case TRefusal::InvalidDownload:
      call.page = InvalidDownloadPage(call.Snapshot());
      break;
  }
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

std::int32_t ClassifyRequest(const platform::HttpRequest& request) {
  static const struct {
    const char* part;
    std::int32_t command;
  } kQueryTests[] = {
      {"v=", kCmdViewAlbum},           {"vl=", kCmdViewAlbumLatest},     {"s=", kCmdSearch},
      {"a=", kCmdEnqueue},             {"p=", kCmdPlayNow},              {"al=", kCmdEnqueueLatest},
      {"pl=", kCmdPlayNowLatest},      {"act=showlatest", kCmdShowLatest}, {"act=showalldate", kCmdShowAllDate},
      {"act=showrandom", kCmdShowRandom}, {"act=rebuild", kCmdRebuild},  {"act=login", kCmdLoginPage},
      {"act=logout", kCmdLogout},      {"act=monitor", kCmdMonitor},     {"act=spl", kCmdViewPlaylist},
      {"act=play", kCmdPlay},          {"act=prev", kCmdPrevious},       {"act=pause", kCmdPause},
      {"act=next", kCmdNext},          {"jt=", kCmdJumpToTrack},         {"zip=", kCmdZip},
      {"zipl=", kCmdZipLatest},
  };
  std::int32_t command = kCmdHome;
  for (const auto& test : kQueryTests)
    if (Contains(request.unparsed_params, test.part)) command = test.command;
  const std::string path = platform::ascii_lower_case(request.document);
  if (Contains(path, "/help")) command = kCmdHelp;
  if (path.compare(0, 9, "/download") == 0) command = kCmdDownload;
  if (path.compare(0, 6, "/login") == 0) command = kCmdLoginSubmit;
  return command;
}

std::string CommandLogName(std::int32_t command) {
  if (command < 0 || command >= kCommandCount) return {};
  return kCommands[command].log_name ? kCommands[command].log_name : "MONITOR";
}

bool CommandLogged(std::int32_t command) {
  return command >= 0 && command < kCommandCount && kCommands[command].log_name != nullptr;
}

TAccess CommandAccess(std::int32_t command) {
  if (command < 0 || command >= kCommandCount) return TAccess::All;
  return kCommands[command].access;
}

bool LevelAllows(TAccess access, std::int32_t level) {
  switch (access) {
    case TAccess::All:
      return true;
    case TAccess::AdminOrUser:
      return level == kLevelAdmin || level == kLevelUser;
    case TAccess::Admin:
      return level == kLevelAdmin;
  }
  return false;
}

void DispatchRequest(TPluginState& state, platform::WindowHandle form_window, const platform::HttpRequest& request,
                     platform::HttpResponse& response) {
  TUserSession& session = SessionOf(request);
  TSessionView found = session.RelistFrom(request);
  const std::int32_t command = ClassifyRequest(request);
  const TCommandRow& row = kCommands[command];
  // A replay that has come round the chain ran here when it first came; run again, it would go round
  // once more.
  if (state.DaisyChain.CameBack(request)) {
    LogRequest(state.LogLines, found.DisplayName, "LOOP DETECTED", request);
    response.status = 508;
    return;
  }
  TSettingsValues settings = Settings();
  const bool allowed = LevelAllows(CommandAccess(command), found.Level);
  // Whatever answers it below; but what the requester may not run here, the chained server, where the
  // chain's own log-in holds, must not run for them either. A zip job there would make an archive that
  // the chain drops and nobody can take, and hold the chain's one session there behind its wait page.
  const bool archive = command == kCmdZip || command == kCmdZipLatest || command == kCmdDownload;
  if (allowed && !archive) state.DaisyChain.Forward(settings, request);
  TCall call(state, form_window, request, response, session, std::move(found), std::move(settings));

  if (DatabaseBuilding) {
    response.content_text = BuildingPage(call.Snapshot());
    return;
  }

  // Browsers ask for their icon by themselves: that must neither use up the session's one ready page
  // nor fill the access log.
  if (request.document == "/favicon.ico") {
    AnswerNotFound(call.Snapshot(), response);
    return;
  }

  // Asked now, after the daisy chain's wait: another request of the session may have had the ready page
  // meanwhile.
  TZipRecord zip;
  switch (state.Archives.PassGate(session.SessionID, zip)) {
    case TZipGate::Wait:
      response.content_text = ZipWaitPage(call.Snapshot(), zip.AlbumName);
      return;
    case TZipGate::Ready: {
      std::int64_t hundredths = 0;
      std::string size;
      FileSizeText(ArchivePath(zip.ZipFile), hundredths, size);
      response.content_text = ZipReadyPage(call.Snapshot(), zip, size);
      return;
    }
    case TZipGate::Failed:
      response.content_text = ZipFailedPage(call.Snapshot(), zip);
      return;
    case TZipGate::None:
      break;
  }

  // Under the name the session held before its command, so a log-in is logged under the name before it.
  if (CommandLogged(command)) LogRequest(state.LogLines, call.found.DisplayName, CommandLogName(command), request);

  if (allowed) {
    if (row.menu) call.WithMenu();
    row.run(call, state);
  } else {
    Refuse(call, row.refusal);
  }
  if (call.whole_answer) return;
  call.finish.shown = ResultCount;
  response.content_text = FinishPage(std::move(call.page), call.Snapshot(), call.finish);
}

}  // namespace tarvel::plugin
