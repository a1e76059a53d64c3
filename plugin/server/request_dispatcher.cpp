// The one handler of every request: the session is registered, two gates may answer at once (the
// media database being built, the session's zip job), and otherwise the request is classified,
// logged, run through the command table and finished with the count line, the footer and the
// closing tags.
#include "plugin/server/request_dispatcher.h"

#include <string>

#include "plugin/library/media_database.h"
#include "plugin/pages/album_page.h"
#include "plugin/pages/download_pages.h"
#include "plugin/pages/listing_pages.h"
#include "plugin/pages/maker_credit.h"
#include "plugin/pages/monitor_page.h"
#include "plugin/pages/page_frame.h"
#include "plugin/pages/player_pages.h"
#include "plugin/server/access_log.h"
#include "plugin/server/downloads.h"
#include "plugin/server/file_serving.h"
#include "plugin/server/form_main.h"
#include "plugin/server/login.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/server/zip_jobs.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

// What a command leaves for the dispatcher to finish.
struct TCommandResult {
  std::string page;
  bool count_line = false;
  bool footer = true;
  bool whole_answer = false;  // the response is complete as the command left it
  TMediaListsPtr lists;       // the media lists a listing walked; its count line counts the same ones
};

using TCommandRun = void (*)(TFormMain& form, const platform::HttpRequest& request,
                             platform::HttpResponse& response, TCommandResult& result);

struct TCommandRow {
  TAccess access;
  TCommandRun run;
};

// The manual of the session's level, or the invalid-download page when downloads are disabled or the
// manual is missing. The file named in the path does not count.
void HelpCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response,
                 TCommandResult& result) {
  const std::string manual = ManualPath(PageContextOf(form, request));
  if (Settings().EnableDownloads && !manual.empty() && platform::file_exists(manual)) {
    // A pipe or a device in the manual's place is no manual.
    if (!ServeLocalFile(form, request, response, manual, PluginDir() + "Manuals" + "\\")) AnswerNotFound(response);
    result.whole_answer = true;
    return;
  }
  InvalidDownloadPage(result.page);
}

// The job is recorded before the session is told of it, so that no request of the session can find
// the session waiting for a job that is not there yet; an empty name has nothing to pack. A session
// waits for one job at a time, and the jobs of all sessions are bounded.
template <bool kLatest>
void ZipCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                TCommandResult& result) {
  if (!DownloadsAvailable()) {
    HomeMenu(PageContextOf(form, request), result.page);
    DownloadsDisabledText(result.page);
    result.count_line = true;
    return;
  }
  result.footer = false;
  TZipJob job;
  if (!StartZip(form, request, result.page, kLatest, job)) return;
  job.Session = request.session_id;
  const TZipAdded added = job.Album.empty() ? TZipAdded::Added : form.ZipJobQueue.Add(job);
  if (added == TZipAdded::SessionHasJob) {
    // Another request of the session has just asked: this one waits with it.
    ZipWaitPage(form.ZipJobQueue.JobOf(request.session_id), result.page);
    return;
  }
  if (added == TZipAdded::Full) {
    HomeMenu(PageContextOf(form, request), result.page);
    ZipQueueFullText(job.Album, result.page);
    result.count_line = true;
    result.footer = true;
    return;
  }
  UserSessions->SetZip(request.session_id, {job.Album, job.Album + ".zip", ""});
  if (!job.Album.empty()) platform::post_message(form.Handle(), WM_ZIPJOB, 0, 0);
}

void DownloadCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response,
                     TCommandResult& result) {
  if (ServeDownload(form, request, response))
    result.whole_answer = true;
  else
    InvalidDownloadPage(result.page);
}

void HomeCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                 TCommandResult& result) {
  HomeMenu(PageContextOf(form, request), result.page);
  ResultCount = 0;
  result.count_line = true;
}

void LoginPageCommand(TFormMain&, const platform::HttpRequest& request, platform::HttpResponse&,
                      TCommandResult& result) {
  LoginPage(request, false, result.page);
}

void LoginSubmitCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                        TCommandResult& result) {
  if (CheckLogin(request)) {
    HomeMenu(PageContextOf(form, request), result.page);
    result.count_line = true;
  } else {
    // A failed attempt also ends a log-in made before it.
    UserSessions->RemoveSession(request.session_id);
    LoginPage(request, true, result.page);
  }
}

void LogoutCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response,
                   TCommandResult& result) {
  UserSessions->RemoveSession(request.session_id);
  // The server forgets the session once this answer is out; the browser's next request starts anew.
  response.end_session = true;
  HomeMenu(PageContextOf(form, request), result.page);
  result.count_line = true;
}

using TListingPage = void (*)(const TPageContext& context, const platform::HttpRequest& request, std::string& page);

// One snapshot of the lists for the rows, the indices in their links and the count line, whatever a
// rebuild swaps in meanwhile.
template <TListingPage Page>
void ListingCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                    TCommandResult& result) {
  const TPageContext context = PageContextOf(form, request);
  result.lists = context.lists;
  Page(context, request, result.page);
  result.count_line = true;
}

void RebuildCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                    TCommandResult& result) {
  BuildingPage(PageContextOf(form, request), result.page);
  platform::post_message(form.Handle(), WM_REBUILDDB, 0, 0);
  result.footer = false;
}

// The pages of the player's commands and the album page end with the footer and no count line.
template <void (*Page)(const TPageContext&, const platform::HttpRequest&, std::string&)>
void PageCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                 TCommandResult& result) {
  Page(PageContextOf(form, request), request, result.page);
}

// The same for a page on an entry of FileList, or of LatestList when kLatest is set.
template <void (*Page)(const TPageContext&, const platform::HttpRequest&, bool, std::string&), bool kLatest>
void ListPageCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                     TCommandResult& result) {
  Page(PageContextOf(form, request), request, kLatest, result.page);
}

void MonitorCommand(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse&,
                    TCommandResult& result) {
  MonitorPage(PageContextOf(form, request), result.page);
  result.footer = false;  // the template carries its own footer link
}

const TCommandRow kCommands[kCommandCount] = {
    /* 0 home */ {TAccess::All, HomeCommand},
    /* 1 help */ {TAccess::All, HelpCommand},
    /* 2 log-in page */ {TAccess::All, LoginPageCommand},
    /* 3 log-in submit */ {TAccess::All, LoginSubmitCommand},
    /* 4 log-out */ {TAccess::All, LogoutCommand},
    /* 5 search */ {TAccess::All, ListingCommand<SearchPage>},
    /* 6 enqueue */ {TAccess::AdminByPage, ListPageCommand<EnqueueAlbum, false>},
    /* 7 play now */ {TAccess::AdminByPage, ListPageCommand<PlayAlbumNow, false>},
    /* 8 enqueue latest */ {TAccess::AdminByPage, ListPageCommand<EnqueueAlbum, true>},
    /* 9 play now latest */ {TAccess::AdminByPage, ListPageCommand<PlayAlbumNow, true>},
    /* 10 show latest */ {TAccess::AdminOrUserByPage, ListingCommand<LatestPage>},
    /* 11 show all by date */ {TAccess::AdminOrUserByPage, ListingCommand<AllByDatePage>},
    /* 12 show random */ {TAccess::AdminByPage, ListingCommand<RandomPage>},
    /* 13 previous */ {TAccess::AdminByPage, PageCommand<TransportPrevious>},
    /* 14 play */ {TAccess::AdminByPage, PageCommand<TransportPlay>},
    /* 15 pause */ {TAccess::AdminByPage, PageCommand<TransportPause>},
    /* 16 next */ {TAccess::AdminByPage, PageCommand<TransportNext>},
    /* 17 jump to track */ {TAccess::AdminByPage, PageCommand<JumpToTrack>},
    /* 18 monitor */ {TAccess::All, MonitorCommand},
    /* 19 rebuild */ {TAccess::AdminByDispatcher, RebuildCommand},
    /* 20 view playlist */ {TAccess::All, PageCommand<PlaylistPage>},
    /* 21 view album */ {TAccess::AdminOrUserByPage, ListPageCommand<AlbumPage, false>},
    /* 22 view album latest */ {TAccess::AdminOrUserByPage, ListPageCommand<AlbumPage, true>},
    /* 23 zip */ {TAccess::AdminOrUserByDispatcher, ZipCommand<false>},
    /* 24 zip latest */ {TAccess::AdminOrUserByDispatcher, ZipCommand<true>},
    /* 25 download */ {TAccess::All, DownloadCommand},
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

TPageContext PageContextOf(const TFormMain& form, const platform::HttpRequest& request) {
  return {form.MediaDatabase.Lists(), form.GetLatestLimit(), form.FoundCount,
          UserSessions->SessionLevel(request.session_id), UserSessions->DisplayName(request.session_id)};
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

namespace {

void AnswerRequest(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response) {
  UserSessions->AddSession(request);
  // Every request, whatever answers it below.
  form.DaisyChain.Forward(Settings(), request);

  if (DatabaseBuilding) {
    BuildingPage(PageContextOf(form, request), response.content_text);
    return;
  }

  // Browsers ask for their icon by themselves: that must neither use up the session's one ready page
  // nor fill the access log.
  if (request.document == "/favicon.ico") {
    AnswerNotFound(response);
    return;
  }

  if (UserSessions->ZipPending(request.session_id)) {
    // The wait page while the job runs, the ready page once after it; only this session's record goes.
    const TZipRecord record = UserSessions->GetZip(request.session_id);
    if (form.ZipRunning(request)) {
      ZipWaitPage(record.AlbumName, response.content_text);
    } else {
      ZipReadyPage(record, response.content_text);
      UserSessions->ClearZip(request.session_id);
      UserSessions->AllowDownload(request.session_id, record.ZipFile,
                                  form.Downloads.LinkShown(ArchivePath(record.ZipFile)));
    }
    return;
  }

  const std::int32_t command = ClassifyRequest(request);
  LogRequest(form.LogLines, command, request);

  TCommandResult result;
  const TCommandRow& row = kCommands[command];
  const bool checked_here = row.access == TAccess::AdminByDispatcher || row.access == TAccess::AdminOrUserByDispatcher;
  if (checked_here && !LevelAllows(row.access, UserSessions->SessionLevel(request.session_id))) {
    HomeMenu(PageContextOf(form, request), result.page);
    UnauthorisedText(result.page);
  } else {
    row.run(form, request, response, result);
  }
  if (result.whole_answer) return;

  std::string& page = result.page;
  if (result.count_line) {
    const std::int32_t shown = ResultCount;
    const std::string total = std::to_string(result.lists ? result.lists->FileList.size() : form.MediaDatabase.Lists()->FileList.size());
    page += shown != 0 ? "<BR>" + std::to_string(shown) + "/" + total + " items<BR>" : "<BR>" + total + " items<BR>";
  }
  if (result.footer)
    page += std::string("<br><br><font size=\"1\">") + "<a href=\"" + kMakerSiteAddress + "\" target=\"_blank\">" +
            kMakerCreditText + "</a></font>";
  page += "</font></body></html>";
  response.content_text = std::move(page);
}

}  // namespace

void DispatchRequest(TFormMain& form, const platform::HttpRequest& request, platform::HttpResponse& response) {
  // The session as this request leaves it, also when its command failed: a log-in or a zip job that
  // the request made counts at once.
  try {
    AnswerRequest(form, request, response);
  } catch (...) {
    response.hold_session = UserSessions->HoldsSession(request.session_id);
    throw;
  }
  response.hold_session = UserSessions->HoldsSession(request.session_id);
}

}  // namespace tarvel::plugin
