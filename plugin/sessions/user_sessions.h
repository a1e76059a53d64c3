#pragma once
// Access levels and the session list: one entry for each session of the HTTP server, holding the
// credentials that the session presented and its zip job. Every operation runs under the list's one
// lock; the level check reads the users list as one snapshot taken under the settings' lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/sessions/user_levels.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The zip job of one session; an empty album name means the session has none.
struct TZipRecord {
  std::string AlbumName;
  std::string ZipFile;   // the album name + ".zip"
  std::string SizeText;  // always empty in a stored record
};

// Against the current users list: a line "name password tag" whose three fields equal the given
// texts exactly; an empty name or password never matches.
bool IsAdmin(const std::string& name, const std::string& password);
bool IsUser(const std::string& name, const std::string& password);
// Administrator when no users exist; any error gives guest.
std::int32_t GetLevel(const std::string& name, const std::string& password);

// The most archive names that one session may download at a time.
constexpr std::size_t kDownloadsKept = 16;

// A session may download the archive of that name: a ready page showed it the link at that turn (the
// turn of the archives' changes that the download side counts).
struct TDownloadRight {
  std::string ZipFile;
  std::uint64_t Shown = 0;
};

// The decoded value of the request's first parameter of that name (any letter case); empty when absent.
std::string RequestParam(const std::string& name, const platform::HttpRequest& request);

class TUserSession {
 public:
  explicit TUserSession(const platform::HttpRequest& request);

  // Takes "uname" and "pword" of the request and works out the level they give now; a name or password
  // past kCredentialLimit gives a cut name and no password, so no users line matches.
  void RefreshCredentials(const platform::HttpRequest& request);
  bool HasZip() const;
  void ClearZipRecord();

  std::string SessionID;
  std::string UserName;
  std::string Password;
  std::int32_t Level = kLevelGuest;
  std::string RemoteHost;
  double Created = 0;  // local time in days since 30 December 1899
  TZipRecord Zip;
  // The archives that this session's zip jobs made and it was shown the link to: only it may take them.
  std::vector<TDownloadRight> Downloads;
  bool ServerSessionEnded = false;  // kept only for the zip job it waits for
};

// Sessions are named by the server's session identifier; operations on a session without an entry do
// nothing and give empty results.
class TUserSessions {
 public:
  // Makes the entry of a session seen for the first time, from this request's credentials.
  bool AddSession(const platform::HttpRequest& request);
  void RemoveSession(const std::string& session_id);
  // The entry of the request's session takes this request's credentials.
  void RefreshSession(const platform::HttpRequest& request);
  // Worked out afresh from the entry's credentials, so a change of the users list counts at once.
  std::int32_t SessionLevel(const std::string& session_id) const;
  // The entry's user name; "anonymous" without an entry or a name.
  std::string DisplayName(const std::string& session_id) const;

  void SetZip(const std::string& session_id, const TZipRecord& record);
  void ClearZip(const std::string& session_id);
  bool ZipPending(const std::string& session_id) const;
  TZipRecord GetZip(const std::string& session_id) const;

  // The session was shown the link to the archive at that turn: it may download it, it and every other
  // session shown the link to the same name, until one of them has. At most kDownloadsKept names a
  // session, the oldest going first.
  void AllowDownload(const std::string& session_id, const std::string& zip_file, std::uint64_t shown);
  bool MayDownload(const std::string& session_id, const std::string& zip_file) const;
  // A download of that name that began at the turn has been sent: the rights shown up to that turn
  // shared it and go; those shown later are to an archive made or shown since, and stay.
  void DownloadTaken(const std::string& zip_file, std::uint64_t since);

  // Kept before sessions without it when the server needs room: the session is logged in (its
  // credentials match a users line) or waits for its zip job. With no users configured everybody is
  // administrator without credentials, so there only a zip job counts, and a flood of anonymous
  // sessions holds none.
  bool HoldsSession(const std::string& session_id) const;

  // The server has ended the session (idle too long, stopped, or to make room): a browser can never
  // name it again, so its entry goes, unless it waits for a zip job: then true, and the entry stays
  // until ZipJobEnded.
  bool SessionEnded(const std::string& session_id);
  // The session's zip job has ended: an entry whose server session has ended goes now. So the entries
  // that outlive their sessions are never more than the zip jobs that have not ended.
  void ZipJobEnded(const std::string& session_id);

  std::size_t Count() const;

 private:
  struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  mutable std::mutex lock_;
  std::map<std::string, TUserSession, CaseInsensitiveLess> entries_;
};

// Created at load, before the main form, and freed at unload, after it.
extern std::unique_ptr<TUserSessions> UserSessions;

}  // namespace tarvel::plugin
