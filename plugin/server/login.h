#pragma once
// Logging a session in: the check of the credentials that the log-in form sends. Log-in and log-out
// themselves are commands of the dispatcher; the form is a page (pages/login_page.h).
#include "plugin/sessions/user_sessions.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The session takes the request's credentials; true when they give it a level above guest.
bool CheckLogin(TUserSession& session, const platform::HttpRequest& request);

}  // namespace tarvel::plugin
