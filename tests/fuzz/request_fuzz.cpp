// A request from raw bytes, through what the plug-in makes of it: the server's parser and request,
// the command it is classified as, its parameters, list index and search term, and its log line, in
// which no password may survive.
#include <cstdint>
#include <ctime>
#include <string>

#include "fuzz_support.h"
#include "http_requests.h"
#include "plugin/pages/listing_pages.h"
#include "plugin/pages/query_index.h"
#include "plugin/server/access_log.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/sessions/user_sessions.h"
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
  const std::string line = plugin::AccessLogStamp(when) + "\t" +
                           plugin::AccessLogFields("anonymous", "127.0.0.1", plugin::CommandLogName(command),
                                                   request.raw_command, request.query);
  fuzz::check(line.find_first_of("\r\n") == std::string::npos, "one line");
  // Every value that the server read for a "pword" parameter of the query (any case, escapes decoded),
  // swapped for a marker that nothing else holds: no marker may survive the masking. The swap keeps
  // every name and separator in its place, so the masking decides as it does on the real line.
  const std::size_t target_end = request.raw_command.rfind(' ');
  if (request.query.empty() || target_end == std::string::npos || target_end < request.query.size()) return 0;
  const std::string before = request.raw_command.substr(0, target_end - request.query.size());
  const std::string after = request.raw_command.substr(target_end);
  std::string marked_query;
  int markers = 0;
  for (std::size_t pos = 0; pos <= request.query.size();) {
    std::size_t end = request.query.find('&', pos);
    if (end == std::string::npos) end = request.query.size();
    std::string item = request.query.substr(pos, end - pos);
    const std::size_t equals = item.find('=');
    if (equals != std::string::npos && equals + 1 < item.size() &&
        platform::ascii_lower_case(platform::form_decode(item.substr(0, equals))) == "pword")
      item = item.substr(0, equals + 1) + "\x01" + std::to_string(markers++) + "\x02";
    marked_query += item;
    if (end < request.query.size()) marked_query += '&';
    pos = end + 1;
  }
  const std::string masked = plugin::MaskPasswords(before + marked_query + after, marked_query);
  fuzz::check(masked.find('\x01') == std::string::npos, "no password value in the logged line");
  return 0;
}
