// The one handler of every request: the session is registered, two gates may answer at once (the
// media database being built, the session's zip job), and otherwise the request is classified,
// logged, run through the command table and finished with the count line, the footer and the
// closing tags. The dispatcher writes no markup of its own: the pages do.
#include "plugin/server/request_dispatcher.h"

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

struct TCommandRow {
  const char* log_name;  // null: the request is not logged
  TAccess access;
  bool menu;  // the page shows the home menu (and so the session's message and help link)
  TCommandRun run;
};

template <void (*Command)(TCall&)>
void Run(TCall& call, TPluginState&) {
  Command(call);
}

const TCommandRow kCommands[kCommandCount] = {
    /* 0 */ {"HOME", TAccess::All, true, Run<HomeCommand>},
    /* 1 */ {"HELP", TAccess::All, false,
             [](TCall& call, TPluginState& state) { HelpCommand(call, state.MimeTable); }},
    /* 2 */ {"LOGIN PAGE", TAccess::All, true, Run<LoginPageCommand>},
    /* 3 */ {"LOGIN SUBMIT", TAccess::All, true, Run<LoginSubmitCommand>},
    /* 4 */ {"LOGOUT", TAccess::All, true, Run<LogoutCommand>},
    /* 5 */ {"SEARCH", TAccess::All, true, Run<SearchCommand>},
    /* 6 */ {"ENQUEUE", TAccess::AdminByPage, false, Run<EnqueueCommand<false>>},
    /* 7 */ {"PLAY NOW", TAccess::AdminByPage, false, Run<PlayNowCommand<false>>},
    /* 8 */ {"ENQUEUE LATEST", TAccess::AdminByPage, false, Run<EnqueueCommand<true>>},
    /* 9 */ {"PLAY NOW LATEST", TAccess::AdminByPage, false, Run<PlayNowCommand<true>>},
    /* 10 */ {"SHOW LATEST", TAccess::AdminOrUserByPage, true, Run<LatestCommand>},
    /* 11 */ {"SHOW LATEST (ALL)", TAccess::AdminOrUserByPage, true, Run<AllByDateCommand>},
    /* 12 */ {"SHOW RANDOM", TAccess::AdminByPage, true, Run<RandomCommand>},
    /* 13 */ {"PREVIOUS", TAccess::AdminByPage, false, Run<PreviousCommand>},
    /* 14 */ {"PLAY", TAccess::AdminByPage, false, Run<PlayCommand>},
    /* 15 */ {"PAUSE", TAccess::AdminByPage, false, Run<PauseCommand>},
    /* 16 */ {"NEXT", TAccess::AdminByPage, false, Run<NextCommand>},
    /* 17 */ {"NAVIGATE PLAYLIST", TAccess::AdminByPage, false, Run<JumpCommand>},
    // The monitor reloads itself every second: its requests are not logged.
    /* 18 */ {nullptr, TAccess::All, false, Run<MonitorCommand>},
    /* 19 */ {"REBUILD DB", TAccess::AdminByDispatcher, false, Run<RebuildCommand>},
    /* 20 */ {"VIEW PLAYLIST", TAccess::All, true, Run<PlaylistCommand>},
    /* 21 */ {"VIEW ALBUM", TAccess::AdminOrUserByPage, true, Run<AlbumCommand<false>>},
    /* 22 */ {"VIEW ALBUM", TAccess::AdminOrUserByPage, true, Run<AlbumCommand<true>>},
    /* 23 */ {"ZIP ALBUM", TAccess::AdminOrUserByDispatcher, true,
              [](TCall& call, TPluginState& state) { ZipCommand<false>(call, state.Archives); }},
    /* 24 */ {"ZIP ALBUM", TAccess::AdminOrUserByDispatcher, true,
              [](TCall& call, TPluginState& state) { ZipCommand<true>(call, state.Archives); }},
    /* 25 */ {"DOWNLOAD ALBUM", TAccess::All, false,
              [](TCall& call, TPluginState& state) { DownloadCommand(call, state.Archives, state.MimeTable); }},
};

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
    case TAccess::AdminByPage:
    case TAccess::AdminByDispatcher:
      return level == kLevelAdmin;
    case TAccess::AdminOrUserByPage:
    case TAccess::AdminOrUserByDispatcher:
      return level == kLevelAdmin || level == kLevelUser;
  }
  return false;
}

void DispatchRequest(TPluginState& state, platform::WindowHandle form_window, const platform::HttpRequest& request,
                     platform::HttpResponse& response) {
  TUserSession& session = SessionOf(request);
  TSessionView found = session.RelistFrom(request);
  TSettingsValues settings = Settings();
  // Every request, whatever answers it below.
  state.DaisyChain.Forward(settings, request);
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
    case TZipGate::None:
      break;
  }

  const std::int32_t command = ClassifyRequest(request);
  const TCommandRow& row = kCommands[command];
  // Under the name the session held before its command, so a log-in is logged under the name before it.
  if (row.log_name) LogRequest(state.LogLines, call.found.DisplayName, row.log_name, request);

  const bool allowed = LevelAllows(row.access, call.found.Level);
  if (row.menu || !allowed) call.WithMenu();
  const bool checked_here = row.access == TAccess::AdminByDispatcher || row.access == TAccess::AdminOrUserByDispatcher;
  if (checked_here && !allowed)
    call.page = RefusalPage(call.Snapshot());
  else
    row.run(call, state);
  if (call.whole_answer) return;
  call.finish.shown = ResultCount;
  response.content_text = FinishPage(std::move(call.page), call.Snapshot(), call.finish);
}

}  // namespace tarvel::plugin
