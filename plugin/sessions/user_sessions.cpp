#include "plugin/sessions/user_sessions.h"

#include <algorithm>
#include <stdexcept>

#include "plugin/sessions/local_clock.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

const char* const kAdminTag = "(ADMIN)";
const char* const kUserTag = "(USER)";

// A users line is "name password tag": the name ends at the first blank, the tag starts after the
// last, and the password is what lies between (it may hold blanks itself).
bool LineMatches(const std::string& line, const std::string& name, const std::string& password,
                 const std::string& tag) {
  if (name.empty() || password.empty()) return false;
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  if (first == std::string::npos || first == last) return false;
  return line.substr(0, first) == name && line.substr(first + 1, last - first - 1) == password &&
         line.substr(last + 1) == tag;
}

bool AnyLineMatches(const TUsersList& users, const std::string& name, const std::string& password,
                    const std::string& tag) {
  for (const std::string& line : users)
    if (LineMatches(line, name, password, tag)) return true;
  return false;
}

std::int32_t LevelAgainst(const TUsersList& users, const std::string& name, const std::string& password) {
  if (users.empty()) return kLevelAdmin;
  if (AnyLineMatches(users, name, password, kAdminTag)) return kLevelAdmin;
  if (AnyLineMatches(users, name, password, kUserTag)) return kLevelUser;
  return kLevelGuest;
}

struct TCredentials {
  std::string name;
  std::string password;
  std::int32_t level = kLevelGuest;
};

TCredentials RequestCredentials(const platform::HttpRequest& request) {
  TCredentials taken{RequestParam("uname", request), RequestParam("pword", request)};
  if (taken.name.size() > kCredentialLimit || taken.password.size() > kCredentialLimit) {
    // Refused: an empty password matches no users line. The name stays for the pages and the log.
    taken.name = platform::cut_with_ellipsis(taken.name, kCredentialLimit);
    taken.password.clear();
  }
  taken.level = GetLevel(taken.name, taken.password);
  return taken;
}

}  // namespace

bool IsAdmin(const std::string& name, const std::string& password) {
  return AnyLineMatches(*Users(), name, password, kAdminTag);
}

bool IsUser(const std::string& name, const std::string& password) {
  return AnyLineMatches(*Users(), name, password, kUserTag);
}

std::int32_t GetLevel(const std::string& name, const std::string& password) {
  try {
    // One snapshot for the whole check, so a replacement of the list in between cannot mix two lists.
    return LevelAgainst(*Users(), name, password);
  } catch (...) {
    return kLevelGuest;
  }
}

std::string RequestParam(const std::string& name, const platform::HttpRequest& request) {
  for (const platform::HttpParam& param : request.params)
    if (platform::same_text_ignoring_case(param.name, name)) return param.value;
  return {};
}

TUserSession::TUserSession(const platform::HttpRequest& request)
    : SessionID(request.session_id), RemoteHost(request.session_remote_host) {
  AddSession(request);
}

TSessionView TUserSession::AddSession(const platform::HttpRequest& request) {
  const std::shared_ptr<const TUsersList> users = Users();
  std::unique_lock<std::mutex> hold(lock_);
  if (!entry_.Listed) {
    // The level check takes the settings' lock: it runs outside this one.
    hold.unlock();
    TCredentials taken = RequestCredentials(request);
    const double created = LocalDateTimeNow();
    hold.lock();
    if (!entry_.Listed) {
      entry_ = {true, std::move(taken.name), std::move(taken.password), taken.level, created};
      zip_.reset();
      downloads_.clear();
    }
  }
  return ViewLocked(*users);
}

void TUserSession::RemoveSession() {
  std::lock_guard<std::mutex> hold(lock_);
  entry_ = TUserEntry{};
  zip_.reset();
  downloads_.clear();
}

void TUserSession::RefreshSession(const platform::HttpRequest& request) {
  // The level check takes the settings' lock; it runs before this record's lock is taken.
  TCredentials taken = RequestCredentials(request);
  std::lock_guard<std::mutex> hold(lock_);
  if (!entry_.Listed) return;
  entry_.UserName = std::move(taken.name);
  entry_.Password = std::move(taken.password);
  entry_.Level = taken.level;
}

TSessionView TUserSession::ViewLocked(const TUsersList& users) const {
  TSessionView view;
  if (users.empty()) view.Level = kLevelAdmin;
  if (!entry_.Listed) return view;
  try {
    view.Level = LevelAgainst(users, entry_.UserName, entry_.Password);
  } catch (...) {
    view.Level = kLevelGuest;
  }
  if (!entry_.UserName.empty()) view.DisplayName = entry_.UserName;
  view.Zip = zip_;
  return view;
}

TSessionView TUserSession::View() const {
  const std::shared_ptr<const TUsersList> users = Users();
  std::lock_guard<std::mutex> hold(lock_);
  return ViewLocked(*users);
}

std::int32_t TUserSession::SessionLevel() const { return View().Level; }

std::string TUserSession::DisplayName() const { return View().DisplayName; }

TUserEntry TUserSession::Entry() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entry_;
}

void TUserSession::SetZip(std::shared_ptr<TZipJob> job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (entry_.Listed) zip_ = std::move(job);
}

bool TUserSession::ZipPending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return zip_ != nullptr;
}

TZipRecord TUserSession::GetZip() const {
  std::lock_guard<std::mutex> hold(lock_);
  return zip_ ? zip_->Record() : TZipRecord{};
}

void TUserSession::ZipShown(const std::shared_ptr<TZipJob>& job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (zip_ == job) zip_.reset();
  if (!entry_.Listed || !job) return;
  const std::string name = job->ZipFile();
  downloads_.erase(std::remove_if(downloads_.begin(), downloads_.end(),
                                  [&](const std::shared_ptr<TZipJob>& shown) { return shown->ZipFile() == name; }),
                   downloads_.end());
  if (downloads_.size() >= kDownloadsKept) downloads_.erase(downloads_.begin());
  downloads_.push_back(job);
}

bool TUserSession::MayDownload(const std::string& zip_file) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(downloads_.begin(), downloads_.end(), [&](const std::shared_ptr<TZipJob>& shown) {
    return shown->ZipFile() == zip_file && shown->State() == TZipState::Shown;
  });
}

bool TUserSession::held() const {
  const std::shared_ptr<const TUsersList> users = Users();
  std::lock_guard<std::mutex> hold(lock_);
  if (!entry_.Listed) return false;
  if (zip_) return true;
  try {
    return !users->empty() && LevelAgainst(*users, entry_.UserName, entry_.Password) != kLevelGuest;
  } catch (...) {
    return false;
  }
}

TUserSession& SessionOf(const platform::HttpRequest& request) {
  auto* session = dynamic_cast<TUserSession*>(request.session.get());
  if (!session) throw std::runtime_error("The session of this request has no record");
  return *session;
}

std::shared_ptr<platform::HttpSessionRecord> NewUserSession(const platform::HttpRequest& request) {
  return std::make_shared<TUserSession>(request);
}

}  // namespace tarvel::plugin
