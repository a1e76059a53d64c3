#pragma once
// One request read from bytes the way the server reads it from a connection (the same parser, limits
// and building of the request the handler gets), for checks that feed the server's reading arbitrary
// input without a socket.
#include <string>
#include <string_view>

#include "tarvel/platform/http_server.h"

namespace tarvel::platform::detail {

// False when the bytes hold no whole request that the server would hand to its handler.
bool request_from_bytes(std::string_view bytes, const std::string& remote_ip, HttpRequest& request);

}  // namespace tarvel::platform::detail
