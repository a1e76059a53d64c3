#include "plugin/server/zip_jobs.h"

#include <algorithm>

#include "plugin/pages/query_index.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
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

bool HoldsQuote(const std::string& text) { return text.find('"') != std::string::npos; }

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
  return !HoldsQuote(album) && !HoldsQuote(folder) && !HoldsQuote(TempDir());
}

TZipJobRunner::TZipJobRunner(TAlbumArchives& archives) : archives_(archives) {}

TZipJobRunner::~TZipJobRunner() { CutShort(); }

void TZipJobRunner::CutShort() {
  wait_state_->cut_short = true;
  // Before the temporary folder goes: a Kofter left running would make it again.
  for (const std::shared_ptr<platform::StartedProgram>& kofter : wait_state_->kofters) kofter->end(kKofterEndLimit);
  wait_state_->kofters.clear();
}

void TZipJobRunner::SetLockWaitLimit(std::chrono::seconds limit) { lock_wait_seconds_ = limit.count(); }

void TZipJobRunner::WMZipJob() {
  while (const std::shared_ptr<const TZipJob> job = archives_.StartNextJob()) {
    bool cut_short = false;
    try {
      cut_short = !RunZipJob(job->Album, job->Folder);
    } catch (...) {
      // It could not even start (memory ran short): it ends as one whose Kofter made nothing, and the
      // next one runs.
      static platform::RareNote failures;
      failures.note_failure("a zip job");
    }
    if (cut_short) return;  // the plug-in is going: nothing of it is touched any more
    archives_.EndJob(job);
  }
}

bool TZipJobRunner::RunZipJob(const std::string& album, const std::string& folder) {
  if (!DownloadsAvailable()) return true;
  // The quit may free the plug-in while the wait lets messages run: after a wait cut short nothing of
  // it is touched, only the wait's own state.
  const std::shared_ptr<TWaitState> state = wait_state_;
  if (state->cut_short) return false;
  return WaitForKofter(state, std::chrono::seconds{lock_wait_seconds_.load()}, album, folder);
}

bool TZipJobRunner::WaitForKofter(const std::shared_ptr<TWaitState>& state, std::chrono::seconds limit,
                                 const std::string& album, const std::string& folder) {
  const std::string temp = TempDir();
  const std::string lock_file = temp + album + ".lck";
  auto kofter = std::make_shared<platform::StartedProgram>();
  // A program that did not start makes no lock file: there is nothing to wait for.
  if (ShellOpen(PluginDir() + "Kofter.exe", KofterParameters(album, temp, folder), *kofter)) return true;
  const auto start = std::chrono::steady_clock::now();
  // Kept for the quit until it has ended, also after its job has.
  std::vector<std::shared_ptr<platform::StartedProgram>>& kofters = state->kofters;
  kofters.erase(std::remove_if(kofters.begin(), kofters.end(),
                               [](const std::shared_ptr<platform::StartedProgram>& other) { return other->ended(); }),
                kofters.end());
  kofters.push_back(kofter);

  // Kofter makes its lock file before anything else. A quick run may make it and remove it again
  // between two looks, so its process's end ends this wait too.
  for (;;) {
    HandlePendingMessages();
    if (state->cut_short) return false;
    const bool locked = platform::file_exists(lock_file);
    if (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start) >= limit)
      return true;
    if (locked) break;
    if (kofter->ended()) return true;
    platform::wait_for_messages(kWaitRound);
  }
  // A Kofter that died keeps its lock file for ever; its process's end ends the job as well.
  for (;;) {
    HandlePendingMessages();
    if (state->cut_short) return false;
    if (!platform::file_exists(lock_file) || kofter->ended()) return true;
    platform::wait_for_messages(kWaitRound);
  }
}

}  // namespace tarvel::plugin
