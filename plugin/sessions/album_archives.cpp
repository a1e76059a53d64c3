#include "plugin/sessions/album_archives.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "plugin/settings/settings.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"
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
  // Known before the job can make it; only a plain name of the temporary folder is ever deleted.
  const std::string made = job->ZipFile();
  if (made.find_first_of(std::string("\\/:\0", 4)) == std::string::npos && !platform::is_device_name(made))
    made_names_[entry.key].insert(made);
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
  return next->job;
}

void TAlbumArchives::EndJob(const std::shared_ptr<const TZipJob>& job, bool made) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = FindJob(job);
  if (found == jobs_.end() || found->state != TZipState::Running) return;
  if (found->session.empty()) {
    const std::string key = std::move(found->key);  // nothing here may throw: the job must end
    jobs_.erase(found);
    Release(key);
  } else {
    found->state = TZipState::Ended;
    found->made = made;
    Release(found->key);
  }
}

TZipGate TAlbumArchives::PassGate(const std::string& session_id, TZipRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto own = JobOf(session_id);
  if (own == jobs_.end()) return TZipGate::None;
  record = own->job->Record();
  if (ZipRunning(own->key)) return TZipGate::Wait;
  if (!own->made) {
    const std::string key = own->key;
    jobs_.erase(own);
    Release(key);
    return TZipGate::Failed;
  }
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
  sending_.insert(key);
  for (TTaker& taker : takers_)
    if (taker.key == key) taker.in_download = true;
  return true;
}

void TAlbumArchives::EndDownload(const std::string& zip_file, bool whole) {
  const std::string key = ArchiveKey(zip_file);
  std::lock_guard<std::mutex> hold(lock_);
  if (sending_.erase(key) == 0) return;
  // They all had what it sent, whatever spelling their links gave; a session shown the name since may
  // take what lies under it now.
  if (whole)
    takers_.erase(std::remove_if(takers_.begin(), takers_.end(),
                                 [&](const TTaker& taker) { return taker.key == key && taker.in_download; }),
                  takers_.end());
  for (TTaker& taker : takers_)
    if (taker.key == key) taker.in_download = false;
  Release(key);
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
  // A session's end (its record's destructor) must not throw: what it held is found by a look at every
  // archive, which asks for no memory.
  for (auto names = made_names_.begin(); names != made_names_.end();)
    names = Held(names->first) ? std::next(names) : DeleteArchive(names);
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

bool TAlbumArchives::Held(const std::string& key) const {
  if (ZipRunning(key) || sending_.count(key) != 0) return true;
  const auto waits_to_show = [&](const TJobEntry& entry) {
    return entry.key == key && entry.made && !entry.session.empty();
  };
  const auto may_take = [&](const TTaker& taker) { return taker.key == key; };
  return std::any_of(jobs_.begin(), jobs_.end(), waits_to_show) ||
         std::any_of(takers_.begin(), takers_.end(), may_take);
}

void TAlbumArchives::Release(const std::string& key) {
  const auto names = made_names_.find(key);
  if (names != made_names_.end() && !Held(key)) DeleteArchive(names);
}

TAlbumArchives::TMadeNames::iterator TAlbumArchives::DeleteArchive(TMadeNames::iterator names) {
  for (const std::string& name : names->second) {
    try {
      (void)platform::delete_file(ArchivePath(name));
    } catch (const std::bad_alloc&) {
      // No memory for its path: the file stays for the quit's clean-up, and nobody may take it.
    }
  }
  return made_names_.erase(names);
}

void TAlbumArchives::AddTaker(TTaker taker) {
  const std::string key = taker.key;
  // What the session was shown of the archive before is this now; past the bound its oldest goes.
  const auto own = [&](const TTaker& other) { return other.session == taker.session; };
  takers_.erase(std::remove_if(takers_.begin(), takers_.end(),
                               [&](const TTaker& other) { return own(other) && other.key == key; }),
                takers_.end());
  std::string pushed_out;
  if (static_cast<std::size_t>(std::count_if(takers_.begin(), takers_.end(), own)) >= kDownloadsKept) {
    const auto oldest = std::find_if(takers_.begin(), takers_.end(), own);
    pushed_out = std::move(oldest->key);
    takers_.erase(oldest);
  }
  takers_.push_back(std::move(taker));
  if (!pushed_out.empty()) Release(pushed_out);
}

}  // namespace tarvel::plugin
