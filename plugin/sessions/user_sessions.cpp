#include "plugin/sessions/user_sessions.h"

#include <algorithm>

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
    : SessionID(request.session_id), RemoteHost(request.session_remote_host), Created(LocalDateTimeNow()) {
  ClearZipRecord();
  RefreshCredentials(request);
}

void TUserSession::RefreshCredentials(const platform::HttpRequest& request) {
  TCredentials taken = RequestCredentials(request);
  UserName = std::move(taken.name);
  Password = std::move(taken.password);
  Level = taken.level;
}

bool TUserSession::HasZip() const { return !Zip.AlbumName.empty(); }

void TUserSession::ClearZipRecord() { Zip = TZipRecord{}; }

bool TUserSessions::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return platform::compare_text_ignoring_case(a, b) < 0;
}

bool TUserSessions::AddSession(const platform::HttpRequest& request) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (entries_.count(request.session_id) != 0) return false;
  }
  // The level check takes the settings' lock; it runs before this list's lock is taken again.
  TUserSession entry(request);
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.emplace(entry.SessionID, std::move(entry)).second;
}

void TUserSessions::RemoveSession(const std::string& session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(session_id);
}

void TUserSessions::RefreshSession(const platform::HttpRequest& request) {
  // The level check takes the settings' lock; it runs before this list's lock is taken.
  TCredentials taken = RequestCredentials(request);
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(request.session_id);
  if (found == entries_.end()) return;
  found->second.UserName = std::move(taken.name);
  found->second.Password = std::move(taken.password);
  found->second.Level = taken.level;
}

std::int32_t TUserSessions::SessionLevel(const std::string& session_id) const {
  const std::shared_ptr<const TUsersList> users = Users();
  if (users->empty()) return kLevelAdmin;
  std::string name, password;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = entries_.find(session_id);
    if (found == entries_.end()) return kLevelGuest;
    name = found->second.UserName;
    password = found->second.Password;
  }
  try {
    return LevelAgainst(*users, name, password);
  } catch (...) {
    return kLevelGuest;
  }
}

std::string TUserSessions::DisplayName(const std::string& session_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found == entries_.end() || found->second.UserName.empty()) return "anonymous";
  return found->second.UserName;
}

void TUserSessions::SetZip(const std::string& session_id, const TZipRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found != entries_.end()) found->second.Zip = record;
}

void TUserSessions::ClearZip(const std::string& session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found != entries_.end()) found->second.ClearZipRecord();
}

bool TUserSessions::ZipPending(const std::string& session_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  return found != entries_.end() && found->second.HasZip();
}

TZipRecord TUserSessions::GetZip(const std::string& session_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  return found == entries_.end() ? TZipRecord{} : found->second.Zip;
}

void TUserSessions::AllowDownload(const std::string& session_id, const std::string& zip_file, std::uint64_t shown) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found == entries_.end() || zip_file.empty()) return;
  std::vector<TDownloadRight>& rights = found->second.Downloads;
  rights.erase(std::remove_if(rights.begin(), rights.end(),
                              [&](const TDownloadRight& right) { return right.ZipFile == zip_file; }),
               rights.end());
  if (rights.size() >= kDownloadsKept) rights.erase(rights.begin());
  rights.push_back({zip_file, shown});
}

bool TUserSessions::MayDownload(const std::string& session_id, const std::string& zip_file) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found == entries_.end()) return false;
  const std::vector<TDownloadRight>& rights = found->second.Downloads;
  return std::any_of(rights.begin(), rights.end(),
                     [&](const TDownloadRight& right) { return right.ZipFile == zip_file; });
}

void TUserSessions::DownloadTaken(const std::string& zip_file, std::uint64_t since) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [id, entry] : entries_)
    entry.Downloads.erase(std::remove_if(entry.Downloads.begin(), entry.Downloads.end(),
                                         [&](const TDownloadRight& right) {
                                           return right.ZipFile == zip_file && right.Shown <= since;
                                         }),
                          entry.Downloads.end());
}

bool TUserSessions::HoldsSession(const std::string& session_id) const {
  const std::shared_ptr<const TUsersList> users = Users();
  std::string name, password;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = entries_.find(session_id);
    if (found == entries_.end()) return false;
    if (found->second.HasZip()) return true;
    name = found->second.UserName;
    password = found->second.Password;
  }
  try {
    return !users->empty() && LevelAgainst(*users, name, password) != kLevelGuest;
  } catch (...) {
    return false;
  }
}

bool TUserSessions::SessionEnded(const std::string& session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found == entries_.end()) return false;
  if (!found->second.HasZip()) {
    entries_.erase(found);
    return false;
  }
  found->second.ServerSessionEnded = true;
  return true;
}

void TUserSessions::ZipJobEnded(const std::string& session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = entries_.find(session_id);
  if (found != entries_.end() && found->second.ServerSessionEnded) entries_.erase(found);
}

std::size_t TUserSessions::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

}  // namespace tarvel::plugin
