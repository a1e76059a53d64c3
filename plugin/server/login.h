#pragma once
// Logging a session in: the log-in form and the check of the credentials it sends. Log-in and
// log-out themselves are commands of the dispatcher.
#include <string>

#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The log-in form, with the error heading after a failed submit.
void LoginPage(const platform::HttpRequest& request, bool with_error, std::string& page);
// The session takes the request's credentials; true when they give it a level above guest.
bool CheckLogin(const platform::HttpRequest& request);

}  // namespace tarvel::plugin
