#include "plugin/server/commands.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "plugin/library/folder_listing.h"
#include "plugin/pages/album_page.h"
#include "plugin/pages/download_pages.h"
#include "plugin/pages/listing_pages.h"
#include "plugin/pages/login_page.h"
#include "plugin/pages/monitor_page.h"
#include "plugin/pages/player_pages.h"
#include "plugin/pages/query_index.h"
#include "plugin/library/size_estimate.h"
#include "plugin/player/shared_fetch.h"
#include "plugin/player/winamp_requests.h"
#include "plugin/server/downloads.h"
#include "plugin/server/file_serving.h"
#include "plugin/server/form_messages.h"
#include "plugin/server/login.h"
#include "plugin/server/page_snapshots.h"
#include "plugin/server/zip_jobs.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::plugin {

std::atomic<std::int32_t> ResultCount{0};

TCall::TCall(const TPluginState& state, platform::WindowHandle form_window, const platform::HttpRequest& request,
             platform::HttpResponse& response, TUserSession& session, TSessionView found, TSettingsValues settings)
    : form_window(form_window),
      request(request),
      response(response),
      session(session),
      found(std::move(found)),
      state_(state),
      settings_(std::move(settings)) {}

const TPageSnapshot& TCall::Snapshot() {
  if (!snapshot_)
    snapshot_ = TakeSnapshot(state_, std::move(settings_), changed_ ? session.View() : found, with_menu_);
  return *snapshot_;
}

namespace {

// The snapshot's entry that the query's index names, so the name and the folder come from one entry
// even while a rebuild replaces the lists.
TFilePackPtr ChosenEntry(TCall& call, bool latest) {
  return ListEntry(*call.Snapshot().lists, latest, IndexFromQuery(call.request.unparsed_params));
}

void Listing(TCall& call, TListing (*page)(const TPageSnapshot&, const platform::HttpRequest&)) {
  TListing listing = page(call.Snapshot(), call.request);
  if (listing.counted) ResultCount = listing.rows;
  call.page = std::move(listing.page);
  call.finish.count_line = true;
}

void PressButton(TCall& call, const char* text, int button) {
  call.page = ButtonPage(call.Snapshot(), text);
  SendWinampCommand(button);
}

// The owner's template, read anew for every page so that a change shows on the next reload; none when
// there is no such file.
std::optional<std::string> MonitorTemplate() {
  const std::string file = PluginDir() + "Tarvel_mon.htm";
  if (!platform::file_exists(file)) return std::nullopt;
  std::error_code error;
  const std::vector<std::string> lines = platform::read_text_lines(file, error);
  if (error) throw std::runtime_error("Cannot read the monitor template " + file);
  return platform::join_lines(lines);
}

// The files of the album's folder, and the estimate of its archive when downloads are on, from one
// walk of the folder. A walk that fails leaves the files out: the page ends where it would show them.
TAlbumFiles AlbumFiles(const TFilePack& entry, const TSettingsValues& settings) {
  TAlbumFiles found;
  try {
    found.files = ListFiles(entry.Path, "*.*", true);
  } catch (const std::exception&) {
    return found;
  }
  found.downloads_available = DownloadsAvailable(settings);
  if (found.downloads_available) {
    found.estimate = FolderSizeEstimate(*found.files);
    found.zip_album = ZipAlbumName(entry.Name);
    found.zip_refusal = ZipRefusal(found.zip_album, entry.Path, *found.files);
  }
  return found;
}

}  // namespace

void HomeCommand(TCall& call) {
  call.page = HomeMenu(call.Snapshot());
  ResultCount = 0;
  call.finish.count_line = true;
}

void HelpCommand(TCall& call, const TMimeTable& mime_table) {
  const std::string manual = ManualFile(call.found.Level);
  if (call.Snapshot().settings.EnableDownloads && !manual.empty() && platform::file_exists(manual)) {
    // A pipe or a device in the manual's place is no manual.
    if (ServeLocalFile(mime_table, call.response, manual, PluginDir() + "Manuals" + "\\") != TServed::File)
      AnswerNotFound(call.Snapshot(), call.response);
    call.whole_answer = true;
    return;
  }
  call.page = InvalidDownloadPage(call.Snapshot());
}

void LoginPageCommand(TCall& call) { call.page = LoginPage(call.Snapshot(), false); }

void LoginSubmitCommand(TCall& call) {
  call.SessionChanged();
  if (CheckLogin(call.session, call.request)) {
    // Whoever knew the identifier before the log-in must not share it: the server starts a new session
    // from this request, and the old one ends as at a log-out, its zip job and downloads with it.
    call.response.renew_session = true;
    call.page = HomeMenu(call.Snapshot());
    call.finish.count_line = true;
  } else {
    // A failed attempt also ends a log-in made before it.
    call.session.ForgetCredentials();
    call.page = LoginPage(call.Snapshot(), true);
  }
}

void LogoutCommand(TCall& call) {
  call.SessionChanged();
  call.session.ForgetCredentials();
  // The server forgets the session once this answer is out; the browser's next request starts anew.
  call.response.end_session = true;
  call.page = HomeMenu(call.Snapshot());
  call.finish.count_line = true;
}

void SearchCommand(TCall& call) { Listing(call, SearchPage); }
void LatestCommand(TCall& call) { Listing(call, LatestPage); }
void AllByDateCommand(TCall& call) { Listing(call, AllByDatePage); }
void RandomCommand(TCall& call) { Listing(call, RandomPage); }

template <bool kLatest>
void EnqueueCommand(TCall& call) {
  const TFilePackPtr entry = ChosenEntry(call, kLatest);
  call.page = AlbumAddedPage(call.Snapshot(), entry);
  if (entry) SendWinampPlayFile(entry->Path + entry->Name);
}

template <bool kLatest>
void PlayNowCommand(TCall& call) {
  const TFilePackPtr entry = ChosenEntry(call, kLatest);
  call.page = AlbumPlayingPage(call.Snapshot(), entry);
  if (!entry) return;
  SendWinampIpc(IPC_DELETE, 0);
  SendWinampPlayFile(entry->Path + entry->Name);
  SendWinampIpc(IPC_STARTPLAY, 0);
}

void PreviousCommand(TCall& call) { PressButton(call, "<STRONG>PREVIOUS</STRONG>", WINAMP_BUTTON1); }
void PlayCommand(TCall& call) { PressButton(call, "<STRONG>PLAY</STRONG>", WINAMP_BUTTON2); }
void PauseCommand(TCall& call) { PressButton(call, "<STRONG>PAUSE</STRONG>", WINAMP_BUTTON3); }
void NextCommand(TCall& call) { PressButton(call, "<STRONG>NEXT</STRONG>", WINAMP_BUTTON5); }

void JumpCommand(TCall& call) {
  call.page = JumpPage(call.Snapshot());
  // The query is expected to begin with "jt=".
  const std::string& query = call.request.unparsed_params;
  std::int32_t index = 0;
  if (!platform::parse_int32(query.size() > 3 ? query.substr(3) : std::string(), index)) return;
  SendWinampIpc(IPC_SETPLAYLISTPOS, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(index)));
  SendWinampCommand(WINAMP_BUTTON2);
}

void MonitorCommand(TCall& call) {
  const TPlayerAnswers answers = AskPlayerForMonitor();
  call.page = MonitorPage(call.Snapshot(), answers, MonitorTemplate());
  call.finish.footer = false;  // the template carries its own footer link
}

void RebuildCommand(TCall& call) {
  call.page = BuildingPage(call.Snapshot());
  platform::log_if_failed(platform::post_message(call.form_window, WM_REBUILDDB, 0, 0),
                          "a rebuild of the media database could not be asked for");

  call.finish.footer = false;
}

void PlaylistCommand(TCall& call, TSharedPlaylist& playlist) {
  call.page = PlaylistPage(call.Snapshot(), *playlist.Get());
}

template <bool kLatest>
void AlbumCommand(TCall& call) {
  const TPageSnapshot& snapshot = call.Snapshot();
  const std::int32_t index = IndexFromQuery(call.request.unparsed_params);
  const TFilePackPtr entry = ListEntry(*snapshot.lists, kLatest, index);
  call.page = AlbumPage(snapshot, kLatest, index, entry, entry ? AlbumFiles(*entry, snapshot.settings) : TAlbumFiles{});
}

template <bool kLatest>
void ZipCommand(TCall& call, TAlbumArchives& archives) {
  if (!DownloadsAvailable(call.Snapshot().settings)) {
    call.page = HomeMenu(call.Snapshot()) + DownloadsDisabledText();
    call.finish.count_line = true;
    return;
  }
  call.finish.footer = false;
  std::string album, folder;
  if (!StartZip(*call.Snapshot().lists, call.request, kLatest, album, folder)) {
    call.page = PageHead(call.Snapshot());
    return;
  }
  // Asked again here: the folder may have changed since its album page was shown.
  const std::vector<ListedFile> files = ListFiles(folder, "*.*", true);
  if (const TZipRefusal refusal = ZipRefusal(album, folder, files); refusal != TZipRefusal::None) {
    call.page = HomeMenu(call.Snapshot()) + ZipRefusedText(album, refusal);
    call.finish.count_line = true;
    call.finish.footer = true;
    return;
  }
  std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{album, folder});
  switch (archives.Add(call.session.SessionID, job)) {
    case TZipAdded::SessionHasJob:
      // Another request of the session has just asked: this one waits with it.
      call.page = ZipWaitPage(call.Snapshot(), job->Album);
      return;
    case TZipAdded::Full:
      call.page = HomeMenu(call.Snapshot()) + ZipQueueFullText(album);
      call.finish.count_line = true;
      call.finish.footer = true;
      return;
    case TZipAdded::Added:
      break;
  }
  call.page = ZipWaitPage(call.Snapshot(), album);
  // A job that the player's thread never hears of would keep its session waiting for ever.
  if (platform::post_message(call.form_window, WM_ZIPJOB, 0, 0)) archives.Withdraw(job);
}

void DownloadCommand(TCall& call, TAlbumArchives& archives, const TMimeTable& mime_table) {
  if (ServeDownload(archives, mime_table, call.session.SessionID, call.Snapshot(), call.request, call.response))
    call.whole_answer = true;
  else
    call.page = InvalidDownloadPage(call.Snapshot());
}

template void EnqueueCommand<false>(TCall&);
template void EnqueueCommand<true>(TCall&);
template void PlayNowCommand<false>(TCall&);
template void PlayNowCommand<true>(TCall&);
template void AlbumCommand<false>(TCall&);
template void AlbumCommand<true>(TCall&);
template void ZipCommand<false>(TCall&, TAlbumArchives&);
template void ZipCommand<true>(TCall&, TAlbumArchives&);

}  // namespace tarvel::plugin
