#include "plugin/sessions/album_archives.h"

#include <algorithm>

#include "plugin/settings/settings.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

// What the system opens, so that no other spelling of a name ("best.zip" for "Best.zip") is a second
// archive with a second download at once. A name holding a NUL names no file, and is no other name's
// spelling, though the system reads it only up to the NUL: it is a key of its own, unlike any path.
std::string ArchiveKey(const std::string& zip_file) {
  if (zip_file.find('\0') != std::string::npos) return zip_file;
  return platform::ascii_lower_case(platform::full_path_name(ArchivePath(zip_file)));
}

}  // namespace

std::string ArchivePath(const std::string& zip_file) { return platform::with_trailing_backslash(TempDir()) + zip_file; }

TZipAdded TAlbumArchives::Add(const std::string& session_id, std::shared_ptr<const TZipJob>& job) {
  TJobEntry entry{job, ArchiveKey(job->ZipFile()), session_id};
  std::lock_guard<std::mutex> hold(lock_);
  if (const auto own = JobOf(session_id); own != jobs_.end()) {
    job = own->job;
    return TZipAdded::SessionHasJob;
  }
  const auto unfinished = std::count_if(jobs_.begin(), jobs_.end(),
                                        [](const TJobEntry& other) { return other.state != TZipState::Ended; });
  if (static_cast<std::size_t>(unfinished) >= kZipJobLimit) return TZipAdded::Full;
  jobs_.push_back(std::move(entry));
  return TZipAdded::Added;
}

void TAlbumArchives::Withdraw(const std::shared_ptr<const TZipJob>& job) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = FindJob(job);
  // One that the player's thread took up meanwhile runs, and ends, as any other.
  if (found == jobs_.end() || found->state != TZipState::Queued) return;
  if (found->session.empty())
    jobs_.erase(found);
  else
    found->state = TZipState::Ended;
}

std::shared_ptr<const TZipJob> TAlbumArchives::StartNextJob() {
  std::lock_guard<std::mutex> hold(lock_);
  const auto running = [](const TJobEntry& entry) { return entry.state == TZipState::Running; };
  if (std::any_of(jobs_.begin(), jobs_.end(), running)) return nullptr;
  const auto next = std::find_if(jobs_.begin(), jobs_.end(),
                                 [](const TJobEntry& entry) { return entry.state == TZipState::Queued; });
  if (next == jobs_.end()) return nullptr;
  next->state = TZipState::Running;
  Changed(next->key);
  return next->job;
}

void TAlbumArchives::EndJob(const std::shared_ptr<const TZipJob>& job) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = FindJob(job);
  if (found == jobs_.end() || found->state != TZipState::Running) return;
  Changed(found->key);
  if (found->session.empty())
    jobs_.erase(found);
  else
    found->state = TZipState::Ended;
}

TZipGate TAlbumArchives::PassGate(const std::string& session_id, TZipRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto own = JobOf(session_id);
  if (own == jobs_.end()) return TZipGate::None;
  record = own->job->Record();
  if (ZipRunning(own->key)) return TZipGate::Wait;
  // Made before anything changes, so that a failure leaves the session waiting for its ready page.
  TTaker taker{own->key, record.ZipFile, session_id, false};
  takers_.reserve(takers_.size() + 1);
  jobs_.erase(own);
  AddTaker(std::move(taker));
  return TZipGate::Ready;
}

bool TAlbumArchives::HasJob(const std::string& session_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const TJobEntry& entry) {
    return !session_id.empty() && entry.session == session_id;
  });
}

bool TAlbumArchives::BeginDownload(const std::string& session_id, const std::string& zip_file) {
  const std::string key = ArchiveKey(zip_file);
  std::lock_guard<std::mutex> hold(lock_);
  const bool may_take = std::any_of(takers_.begin(), takers_.end(), [&](const TTaker& taker) {
    return taker.key == key && taker.zip_file == zip_file && taker.session == session_id;
  });
  if (!may_take || sending_.count(key) != 0) return false;
  // A job making the name now replaces what this download sends.
  sending_.emplace(key, Making(key));
  for (TTaker& taker : takers_)
    if (taker.key == key) taker.in_download = true;
  return true;
}

void TAlbumArchives::EndDownload(const std::string& zip_file, bool whole) {
  const std::string key = ArchiveKey(zip_file);
  const std::string path = ArchivePath(zip_file);
  std::lock_guard<std::mutex> hold(lock_);
  const auto sent = sending_.find(key);
  if (sent == sending_.end()) return;
  const bool used_up = whole && !sent->second;
  if (whole) {
    // They all had what it sent; a session shown the name since may take what lies under it now.
    takers_.erase(std::remove_if(takers_.begin(), takers_.end(),
                                 [&](const TTaker& taker) {
                                   return taker.key == key && taker.zip_file == zip_file && taker.in_download;
                                 }),
                  takers_.end());
  }
  for (TTaker& taker : takers_)
    if (taker.key == key) taker.in_download = false;
  sending_.erase(sent);
  // Last, when the state is whole again. A deletion that fails leaves a file that nobody may take,
  // which the quit's clean-up deletes.
  if (used_up) (void)platform::delete_file(path);
}

void TAlbumArchives::ForgetSession(const std::string& session_id) {
  if (session_id.empty()) return;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto entry = jobs_.begin(); entry != jobs_.end();) {
    if (entry->session != session_id) {
      ++entry;
    } else if (entry->state == TZipState::Ended) {
      entry = jobs_.erase(entry);
    } else {
      entry->session.clear();
      ++entry;
    }
  }
  takers_.erase(std::remove_if(takers_.begin(), takers_.end(),
                               [&](const TTaker& taker) { return taker.session == session_id; }),
                takers_.end());
}

std::vector<TAlbumArchives::TJobEntry>::iterator TAlbumArchives::FindJob(const std::shared_ptr<const TZipJob>& job) {
  return std::find_if(jobs_.begin(), jobs_.end(), [&](const TJobEntry& entry) { return entry.job == job; });
}

std::vector<TAlbumArchives::TJobEntry>::iterator TAlbumArchives::JobOf(const std::string& session_id) {
  if (session_id.empty()) return jobs_.end();
  return std::find_if(jobs_.begin(), jobs_.end(), [&](const TJobEntry& entry) { return entry.session == session_id; });
}

bool TAlbumArchives::ZipRunning(const std::string& key) const {
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [&](const TJobEntry& entry) { return entry.key == key && entry.state != TZipState::Ended; });
}

bool TAlbumArchives::Making(const std::string& key) const {
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [&](const TJobEntry& entry) { return entry.key == key && entry.state == TZipState::Running; });
}

void TAlbumArchives::Changed(const std::string& key) {
  const auto sent = sending_.find(key);
  if (sent != sending_.end()) sent->second = true;
}

void TAlbumArchives::AddTaker(TTaker taker) {
  Changed(taker.key);
  // What the session was shown of the archive before is this now; past the bound its oldest goes.
  const auto own = [&](const TTaker& other) { return other.session == taker.session; };
  takers_.erase(std::remove_if(takers_.begin(), takers_.end(),
                               [&](const TTaker& other) { return own(other) && other.key == taker.key; }),
                takers_.end());
  if (static_cast<std::size_t>(std::count_if(takers_.begin(), takers_.end(), own)) >= kDownloadsKept)
    takers_.erase(std::find_if(takers_.begin(), takers_.end(), own));
  takers_.push_back(std::move(taker));
}

}  // namespace tarvel::plugin
