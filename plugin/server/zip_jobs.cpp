#include "plugin/server/zip_jobs.h"

#include <algorithm>

#include "plugin/pages/query_index.h"
#include "plugin/server/downloads.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

// One round of a wait: the window messages, then sleep until the next one or this long.
constexpr std::chrono::milliseconds kWaitRound{25};

// The window messages pending for this thread. What another window's handler lets escape is that
// handler's failure: it must not end the job, nor leave the queue thinking a job still runs.
void HandlePendingMessages() {
  try {
    platform::process_messages();
  } catch (...) {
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

TZipJobQueue::TZipJobQueue(TArchiveClaims& archives) : archives_(archives) {}

TZipJobQueue::~TZipJobQueue() { CutShort(); }

void TZipJobQueue::CutShort() {
  wait_state_->cut_short = true;
  // Before the temporary folder goes: a Kofter left running would make it again.
  for (const std::shared_ptr<platform::StartedProgram>& kofter : wait_state_->kofters) kofter->end(kKofterEndLimit);
  wait_state_->kofters.clear();
}

TZipAdded TZipJobQueue::Add(const std::shared_ptr<TZipJob>& job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (zip_jobs_.size() >= kZipJobLimit) return TZipAdded::Full;
  for (const std::shared_ptr<TZipJob>& queued : zip_jobs_)
    if (!job->Session.empty() && queued->Session == job->Session) return TZipAdded::SessionHasJob;
  zip_jobs_.push_back(job);
  pending_.push_back(job);
  return TZipAdded::Added;
}

bool TZipJobQueue::ZipRunning(const std::string& album) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const std::shared_ptr<TZipJob>& job : zip_jobs_)
    if (platform::same_text_ignoring_case(job->Album, album)) return true;
  return false;
}

std::vector<std::string> TZipJobQueue::ZipJobs() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> albums;
  for (const std::shared_ptr<TZipJob>& job : zip_jobs_) albums.push_back(job->Album);
  return albums;
}

std::string TZipJobQueue::JobOf(const std::string& session_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const std::shared_ptr<TZipJob>& job : zip_jobs_)
    if (!session_id.empty() && job->Session == session_id) return job->Album;
  return {};
}

void TZipJobQueue::SetLockWaitLimit(std::chrono::seconds limit) { lock_wait_seconds_ = limit.count(); }

std::shared_ptr<TZipJob> TZipJobQueue::NextJob() {
  std::lock_guard<std::mutex> hold(lock_);
  if (pending_.empty()) return nullptr;
  std::shared_ptr<TZipJob> job = std::move(pending_.front());
  pending_.pop_front();
  return job;
}

void TZipJobQueue::WMZipJob() {
  if (running_) return;
  running_ = true;
  while (const std::shared_ptr<TZipJob> job = NextJob()) {
    job->Run();
    if (!RunZipJob(job->Album, job->Folder)) return;  // the queue is gone with the quit
    {
      std::lock_guard<std::mutex> hold(lock_);
      zip_jobs_.erase(std::remove(zip_jobs_.begin(), zip_jobs_.end(), job), zip_jobs_.end());
    }
    job->Finish();
  }
  running_ = false;
}

bool TZipJobQueue::RunZipJob(const std::string& album, const std::string& folder) {
  if (!DownloadsAvailable()) return true;
  // The quit may free the queue while the wait lets messages run: after a wait cut short nothing of
  // it is touched, only the wait's own state.
  const std::shared_ptr<TWaitState> state = wait_state_;
  if (state->cut_short) return false;
  const std::string archive = ArchivePath(album + ".zip");
  TArchiveClaims& archives = archives_;
  archives.JobStarted(archive);
  if (!WaitForKofter(state, std::chrono::seconds{lock_wait_seconds_.load()}, album, folder)) return false;
  archives.JobEnded(archive);
  return true;
}

bool TZipJobQueue::WaitForKofter(const std::shared_ptr<TWaitState>& state, std::chrono::seconds limit,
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
