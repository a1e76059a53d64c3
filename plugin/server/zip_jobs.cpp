#include "plugin/server/zip_jobs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "plugin/library/size_estimate.h"
#include "plugin/pages/query_index.h"
#include "plugin/server/file_serving.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

// One round of a wait: the window messages, then sleep until the next one or this long.
constexpr std::chrono::milliseconds kWaitRound{25};

// The window messages pending for this thread. What another window's handler lets escape is that
// handler's failure: it must not end the job.
void HandlePendingMessages() {
  try {
    platform::process_messages();
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("a window's handler, run during a zip job's wait,");
  }
}

// Bytes a ZIP archive can reach at most, without the extensions that Kofter does not write.
constexpr std::uint64_t kZipArchiveBytes = std::uint64_t{1} << 32;

}  // namespace

std::string ZipAlbumName(const std::string& playlist_name) { return playlist_name.substr(0, playlist_name.find('.')); }

std::string KofterParameters(const std::string& album, const std::string& output, const std::string& folder) {
  return "zipname=\"" + album + "\" output=\"" + output + "\" zipfolder=\"" + folder + "\" recursive=1";
}

std::error_code ShellOpen(const std::string& program, const std::string& parameters,
                          platform::StartedProgram& started) {
  return platform::shell_open_program(program, parameters, started);
}

bool StartZip(const TMediaLists& lists, const platform::HttpRequest& request, bool latest, std::string& album,
              std::string& folder) {
  const TFilePackPtr entry = ListEntry(lists, latest, IndexFromQuery(request.unparsed_params));
  if (!entry) return false;
  album = ZipAlbumName(entry->Name);
  folder = entry->Path;
  return true;
}

TZipRefusal ZipRefusal(const std::string& album, const std::string& folder, const std::vector<ListedFile>& files) {
  if (album.empty()) return TZipRefusal::NoName;
  const auto carried = [](const std::string& text, const char* refused) {
    return std::none_of(text.begin(), text.end(), [refused](char c) {
      return static_cast<unsigned char>(c) < ' ' || c == 127 || std::strchr(refused, c) != nullptr;
    });
  };
  if (!carried(album, "\"<>|?*") || !carried(folder, "\"") || !carried(TempDir(), "\""))
    return TZipRefusal::NameCharacters;
  if (platform::is_device_name(album)) return TZipRefusal::ReservedName;
  if (PackedBytes(files) >= kZipArchiveBytes) return TZipRefusal::TooLarge;
  // Only inside the media folder: an album that a scan of another media folder found is packed as it
  // was found.
  const std::string media = platform::with_trailing_backslash(platform::full_path_name(Settings().MediaPath));
  const std::string at = platform::with_trailing_backslash(platform::full_path_name(folder));
  const bool below_media =
      at.size() > media.size() && platform::same_text_ignoring_case(at.substr(0, media.size()), media);
  if (below_media && !LiesInsideFolder(folder, media)) return TZipRefusal::FolderLink;
  return TZipRefusal::None;
}

TZipJobRunner::TZipJobRunner(TAlbumArchives& archives, TClock now) : archives_(archives), now_(std::move(now)) {}

TZipJobRunner::~TZipJobRunner() { CutShort(); }

void TZipJobRunner::CutShort() {
  wait_state_->cut_short = true;
  // Before the temporary folder goes: a Kofter left running would make it again.
  for (const std::shared_ptr<platform::StartedProgram>& kofter : wait_state_->kofters) kofter->end(kKofterEndLimit);
  wait_state_->kofters.clear();
}

void TZipJobRunner::WMZipJob() {
  while (const std::shared_ptr<const TZipJob> job = archives_.StartNextJob()) {
    TJobEnd end = TJobEnd::MadeNothing;
    try {
      end = RunZipJob(job->Album, job->Folder);
    } catch (...) {
      // It could not even start (memory ran short): it ends as one whose Kofter made nothing, and the
      // next one runs.
      static platform::RareNote failures;
      failures.note_failure("a zip job");
    }
    if (end == TJobEnd::CutShort) return;  // the plug-in is going: nothing of it is touched any more
    archives_.EndJob(job, end == TJobEnd::Made);
  }
}

TZipJobRunner::TJobEnd TZipJobRunner::RunZipJob(const std::string& album, const std::string& folder) {
  if (!DownloadsAvailable()) return TJobEnd::MadeNothing;
  // The quit may free the plug-in while the wait lets messages run: after a wait cut short nothing of
  // it is touched, only the wait's own state.
  const std::shared_ptr<TWaitState> state = wait_state_;
  if (state->cut_short) return TJobEnd::CutShort;
  return WaitForKofter(state, now_, album, folder);
}

TZipJobRunner::TJobEnd TZipJobRunner::WaitForKofter(const std::shared_ptr<TWaitState>& state, TClock now,
                                                    const std::string& album, const std::string& folder) {
  const std::string temp = TempDir();
  const std::string lock_file = temp + album + ".lck";
  auto kofter = std::make_shared<platform::StartedProgram>();
  // A program that did not start makes nothing: there is nothing to wait for.
  if (ShellOpen(PluginDir() + "Kofter.exe", KofterParameters(album, temp, folder), *kofter))
    return TJobEnd::MadeNothing;
  // Kept for the quit until it has ended, also after its job has.
  std::vector<std::shared_ptr<platform::StartedProgram>>& kofters = state->kofters;
  kofters.erase(std::remove_if(kofters.begin(), kofters.end(),
                               [](const std::shared_ptr<platform::StartedProgram>& other) { return other->ended(); }),
                kofters.end());
  kofters.push_back(kofter);

  // Kofter makes its lock file before anything else and touches it as it packs: each change of the
  // file's time is a sign of progress. A quick run may make it and remove it again between two looks,
  // so its process's end ends this wait; so does the lock file's end where the shell gave no process
  // to watch. A Kofter that failed may still show its error box after it removed the lock file: that
  // is no progress either.
  auto last_sign = now();
  std::uint64_t last_seen = 0;
  bool locked = false;
  for (;;) {
    HandlePendingMessages();
    if (state->cut_short) return TJobEnd::CutShort;
    if (kofter->ended()) break;
    std::error_code absent;
    const std::uint64_t seen = platform::file_write_time(lock_file, absent);
    if (kofter->process_id() == 0 && locked && absent) break;
    locked = locked || !absent;
    const auto looked = now();
    if (seen != last_seen) {
      last_seen = seen;
      last_sign = looked;
    }
    if (looked - last_sign >= kKofterSignLimit) {
      // A hang, or a box that nobody closes: the job ends, Kofter with it, and the queue goes on.
      if (!kofter->end(kKofterEndLimit))
        platform::log_diagnostic("Zip job: Kofter for " + album + " could not be ended");
      return TJobEnd::MadeNothing;
    }
    platform::wait_for_messages(kWaitRound);
  }
  // A Kofter that died keeps its lock file and makes no archive under its name: it makes one only
  // once the archive is whole.
  return platform::file_exists(ArchivePath(album + ".zip")) ? TJobEnd::Made : TJobEnd::MadeNothing;
}

}  // namespace tarvel::plugin
