#include "plugin/server/login.h"

#include "plugin/pages/page_frame.h"
#include "plugin/sessions/user_sessions.h"

namespace tarvel::plugin {

void LoginPage(const platform::HttpRequest& request, bool with_error, std::string& page) {
  const std::int32_t level = UserSessions->SessionLevel(request.session_id);
  const std::string name = UserSessions->DisplayName(request.session_id);
  PageHead(page);
  // As on the home page, only a name that the users file vouches for has its own message.
  page += MessageText(level == kLevelGuest ? "anonymous" : name);
  if (with_error) page += "<h2>Incorrect username or password.</h2>Please try again<br>";
  page += "<form method=\"post\" action=\"/login\">";
  page += "&nbsp;&nbsp;&nbsp;<b>Username</b><br>&nbsp;&nbsp;&nbsp;<input type=text name=uname width=100><br>";
  page += "&nbsp;&nbsp;&nbsp;<b>Password</b><br>&nbsp;&nbsp;&nbsp;<input type=password name=pword width=100><br><br>";
  page += "&nbsp;&nbsp;&nbsp;<input type=submit value=\"Submit\"></form>";
  page += "<form method=url action=\"/\">";
  page += "&nbsp;&nbsp;&nbsp;<input type=submit value=\"Cancel\"></form><br>";
}

bool CheckLogin(const platform::HttpRequest& request) {
  UserSessions->RefreshSession(request);
  return UserSessions->SessionLevel(request.session_id) != kLevelGuest;
}

}  // namespace tarvel::plugin
