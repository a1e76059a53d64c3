#pragma once
// The log-in form, sent with POST to "/login", under the session's message.
#include <string>

#include "plugin/pages/page_snapshot.h"

namespace tarvel::plugin {

// With the error heading after a failed submit.
std::string LoginPage(const TPageSnapshot& snapshot, bool with_error);

}  // namespace tarvel::plugin
