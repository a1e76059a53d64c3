#include "plugin/sessions/user_sessions.h"

#include <stdexcept>

#include "plugin/sessions/local_clock.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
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

// Credentials that a request offers are a log-in, through the log-in form or on a session's first
// request alike, and so are slowed alike when their address has failed too often.
TCredentials RequestCredentials(const platform::HttpRequest& request, TLoginThrottle& throttle) {
  TCredentials taken{RequestParam("uname", request), RequestParam("pword", request)};
  const bool offered = !taken.name.empty() || !taken.password.empty();
  const bool slowed = offered && throttle.Slowed(request.remote_ip);
  if (slowed || taken.name.size() > kCredentialLimit || taken.password.size() > kCredentialLimit) {
    // Refused: an empty password matches no users line. The name stays for the pages and the log.
    taken.name = platform::cut_with_ellipsis(taken.name, kCredentialLimit);
    taken.password.clear();
  }
  taken.level = GetLevel(taken.name, taken.password);
  if (offered && !slowed) {
    if (taken.level == kLevelGuest)
      throttle.Failed(request.remote_ip);
    else
      throttle.Held(request.remote_ip);
  }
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
    static platform::RareNote failures;
    failures.note_failure("a check of a log-in");
    return kLevelGuest;
  }
}

std::string RequestParam(const std::string& name, const platform::HttpRequest& request) {
  for (const platform::HttpParam& param : request.params)
    if (platform::same_text_ignoring_case(param.name, name)) return param.value;
  return {};
}

TUserSession::TUserSession(const platform::HttpRequest& request, TAlbumArchives& archives, TLoginThrottle& throttle)
    : SessionID(request.session_id), RemoteHost(request.session_remote_host), archives_(archives), throttle_(throttle) {
  RelistFrom(request);
}

TUserSession::~TUserSession() { archives_.ForgetSession(SessionID); }

TSessionView TUserSession::RelistFrom(const platform::HttpRequest& request) {
  const std::shared_ptr<const TUsersList> users = Users();
  std::unique_lock<std::mutex> hold(lock_);
  if (!entry_.Listed) {
    // The level check takes the settings' lock: it runs outside this one.
    hold.unlock();
    TCredentials taken = RequestCredentials(request, throttle_);
    const double created = LocalDateTimeNow();
    hold.lock();
    if (!entry_.Listed) entry_ = {true, std::move(taken.name), std::move(taken.password), taken.level, created};
  }
  return ViewLocked(*users);
}

void TUserSession::ForgetCredentials() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    entry_ = TUserEntry{};
  }
  archives_.ForgetSession(SessionID);
}

void TUserSession::RefreshSession(const platform::HttpRequest& request) {
  {
    // Credentials that the entry holds already, taken from this very request when it listed the entry
    // again, are one log-in: they are not checked, nor counted against their address, twice.
    std::lock_guard<std::mutex> hold(lock_);
    if (!entry_.Listed) return;
    if (entry_.UserName == RequestParam("uname", request) && entry_.Password == RequestParam("pword", request))
      return;
  }
  // The level check takes the settings' lock; it runs before this record's lock is taken.
  TCredentials taken = RequestCredentials(request, throttle_);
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
    static platform::RareNote failures;
    failures.note_failure("a check of a session's level");
    view.Level = kLevelGuest;
  }
  // A name that its log-in does not hold is nobody's: the log and the menu would show a guest under it.
  if (!entry_.UserName.empty() && view.Level != kLevelGuest) view.DisplayName = entry_.UserName;
  return view;
}

TSessionView TUserSession::View() const {
  const std::shared_ptr<const TUsersList> users = Users();
  std::lock_guard<std::mutex> hold(lock_);
  return ViewLocked(*users);
}

std::int32_t TUserSession::SessionLevel() const { return View().Level; }

bool TUserSession::held() const {
  const std::shared_ptr<const TUsersList> users = Users();
  TUserEntry entry;
  {
    // The archives' lock and the level check are taken outside this one.
    std::lock_guard<std::mutex> hold(lock_);
    entry = entry_;
  }
  if (!entry.Listed) return false;
  if (archives_.HasJob(SessionID)) return true;
  try {
    return !users->empty() && LevelAgainst(*users, entry.UserName, entry.Password) != kLevelGuest;
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("a check whether a session is held");
    return false;
  }
}

TUserSession& SessionOf(const platform::HttpRequest& request) {
  auto* session = dynamic_cast<TUserSession*>(request.session.get());
  if (!session) throw std::runtime_error("The session of this request has no record");
  return *session;
}

std::shared_ptr<platform::HttpSessionRecord> NewUserSession(const platform::HttpRequest& request,
                                                            TAlbumArchives& archives, TLoginThrottle& throttle) {
  return std::make_shared<TUserSession>(request, archives, throttle);
}

}  // namespace tarvel::plugin
