/*
 * Refreshes the session's state from the request, then tells whether its level is above guest.
 */
#include "plugin/server/login.h"

namespace tarvel::plugin {

bool CheckLogin(TUserSession& session, const platform::HttpRequest& request) {
  session.RefreshSession(request);
  return session.SessionLevel() != kLevelGuest;
}

}  // namespace tarvel::plugin
