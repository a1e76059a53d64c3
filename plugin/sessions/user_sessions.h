#pragma once
// Access levels and the plug-in's record of each session of the HTTP server: the credentials that the
// session presented. The server keeps one record a session, made from the session's first request and
// let go when the session ends, so there is one session store and it is the server's. What the
// session waits for and may download is the album archives' (album_archives.h), under the session's
// identifier; the record tells them when the session forgets its credentials or ends. Any thread may
// call a record: its entry is under a lock of its own, which is never held while the archives', the
// settings' or the log-in throttle's lock is taken (the level check reads the users list as one
// snapshot taken under the settings' lock).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/sessions/album_archives.h"
#include "plugin/sessions/login_throttle.h"
#include "plugin/sessions/user_levels.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// Against the current users list: a line "name password tag" whose three fields equal the given
// texts exactly; an empty name or password never matches.
bool IsAdmin(const std::string& name, const std::string& password);
bool IsUser(const std::string& name, const std::string& password);
// Administrator when no users exist; any error gives guest.
std::int32_t GetLevel(const std::string& name, const std::string& password);

// The decoded value of the request's first parameter of that name (any letter case); empty when absent.
std::string RequestParam(const std::string& name, const platform::HttpRequest& request);

// What the dispatcher and the pages read of a session at one moment, under one lock.
struct TSessionView {
  std::int32_t Level = kLevelGuest;  // worked out afresh from the credentials
  // The user name while its log-in holds (any name while no users exist); "anonymous" otherwise.
  std::string DisplayName = "anonymous";
};

// The fields of the session's entry, as the credentials were last taken.
struct TUserEntry {
  bool Listed = false;  // false once a log-out or a failed log-in forgot the credentials
  std::string UserName;
  std::string Password;
  std::int32_t Level = kLevelGuest;  // at that moment; the pages ask for it afresh
  double Created = 0;                // local time in days since 30 December 1899
};

class TUserSession : public platform::HttpSessionRecord {
 public:
  // The entry of a session that starts with this request: its credentials fix the entry's. The
  // archives and the throttle, which every taking of credentials goes through, outlive the record.
  TUserSession(const platform::HttpRequest& request, TAlbumArchives& archives, TLoginThrottle& throttle);
  ~TUserSession() override;  // the archives forget the session

  const std::string SessionID;   // the server's identifier of the session
  const std::string RemoteHost;  // the client address the session started from

  // The dispatcher's first step for every request: an entry whose credentials were forgotten is listed
  // again from this request, as the session's first request listed it. Then the view.
  TSessionView RelistFrom(const platform::HttpRequest& request);
  // A log-out or a failed log-in: the session stays, as a guest (or administrator without users)
  // named "anonymous", and waits for no zip job and may download nothing, until the next request
  // lists it again.
  void ForgetCredentials();
  // The entry takes this request's credentials; a name or password past kCredentialLimit gives a cut
  // name and no password, so no users line matches.
  void RefreshSession(const platform::HttpRequest& request);
  std::int32_t SessionLevel() const;
  TSessionView View() const;

  // Kept before sessions without it when the server needs room: the session is logged in (its
  // credentials match a users line now) or has a zip job. With no users configured everybody is
  // administrator without credentials, so there only a zip job counts, and a flood of anonymous
  // sessions holds none.
  bool held() const override;

 private:
  // Under the lock.
  TSessionView ViewLocked(const TUsersList& users) const;

  TAlbumArchives& archives_;
  TLoginThrottle& throttle_;
  mutable std::mutex lock_;
  TUserEntry entry_;
};

// The plug-in's record of the request's session; throws std::runtime_error when the server has none
// for it (it could not be made).
TUserSession& SessionOf(const platform::HttpRequest& request);
// What the server makes for each new session.
std::shared_ptr<platform::HttpSessionRecord> NewUserSession(const platform::HttpRequest& request,
                                                            TAlbumArchives& archives, TLoginThrottle& throttle);

}  // namespace tarvel::plugin
