// A request from raw bytes, through what the plug-in makes of it: the server's parser and request,
// the command it is classified as, its parameters, list index and search term, and its log line, in
// which no password may survive.
#include <cstdint>
#include <ctime>
#include <string>

#include "fuzz_support.h"
#include "http_request_bytes.h"
#include "plugin/pages/listing_pages.h"
#include "plugin/pages/query_index.h"
#include "plugin/server/access_log.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/server/user_sessions.h"
#include "tarvel/platform/text.h"

using namespace tarvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::HttpRequest request;
  if (!platform::detail::request_from_bytes(std::string_view(reinterpret_cast<const char*>(data), size), "127.0.0.1",
                                            request))
    return 0;
  const std::int32_t command = plugin::ClassifyRequest(request);
  fuzz::check(command >= 0 && command < plugin::kCommandCount, "a command of the table");
  fuzz::check(!plugin::CommandLogName(command).empty(), "every command has its log name");
  plugin::RequestParam("uname", request);
  plugin::RequestParam("pword", request);
  plugin::IndexFromQuery(request.unparsed_params);
  plugin::SearchTerm(request);

  fuzz::check(request.raw_command.size() >= request.query.size(), "the query lies in the request line");
  std::tm when{};
  const std::string line = plugin::AccessLogLine(when, "anonymous", "127.0.0.1", plugin::CommandLogName(command),
                                                 request.raw_command, request.query);
  fuzz::check(line.find_first_of("\r\n") == std::string::npos, "one line");
  // The logged request line read again by the server itself: none of its parameters is a password
  // with a value left.
  const std::string masked = plugin::MaskPasswords(request.raw_command, request.query);
  fuzz::check(line.size() >= masked.size() && line.compare(line.size() - masked.size(), masked.size(), masked) == 0,
              "the masked request line ends the log line");
  platform::HttpRequest logged;
  if (platform::detail::request_from_bytes(masked + "\r\nHost: h\r\n\r\n", "127.0.0.1", logged)) {
    for (const platform::HttpParam& param : logged.params)
      fuzz::check(platform::ascii_lower_case(param.name) != "pword" || param.value.empty(),
                  "no password value in the logged line");
  }
  return 0;
}
