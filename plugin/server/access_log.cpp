#include "plugin/server/access_log.h"

#include <cstdio>

#include "plugin/server/local_clock.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/server/user_sessions.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::plugin {
namespace {

const char* const kLogNames[] = {
    "HOME",         "HELP",          "LOGIN PAGE",         "LOGIN SUBMIT",  "LOGOUT",
    "SEARCH",       "ENQUEUE",       "PLAY NOW",           "ENQUEUE LATEST", "PLAY NOW LATEST",
    "SHOW LATEST",  "SHOW LATEST (ALL)", "SHOW RANDOM",    "PREVIOUS",      "PLAY",
    "PAUSE",        "NEXT",          "NAVIGATE PLAYLIST",  "MONITOR",       "REBUILD DB",
    "VIEW PLAYLIST", "VIEW ALBUM",   "VIEW ALBUM",         "ZIP ALBUM",     "ZIP ALBUM",
    "DOWNLOAD ALBUM",
};

// Control characters as %XX, so that a field can hold neither a line break nor a field separator.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string CommandLogName(std::int32_t command) {
  if (command < 0 || command >= static_cast<std::int32_t>(sizeof kLogNames / sizeof kLogNames[0])) return {};
  return kLogNames[command];
}

std::string MaskPasswords(const std::string& request_line) {
  std::vector<bool> left_out(request_line.size(), false);
  auto leave_out_value = [&](std::size_t from, std::size_t limit) {
    std::size_t end = request_line.find_first_of("& ", from);
    if (end == std::string::npos || end > limit) end = limit;
    for (std::size_t i = from; i < end; ++i) left_out[i] = true;
  };

  const std::string lowered = platform::ascii_lower_case(request_line);
  for (std::size_t at = lowered.find("pword="); at != std::string::npos; at = lowered.find("pword=", at + 1))
    leave_out_value(at + 6, request_line.size());

  // The query of the address: names may be written with escapes ("p%77ord") or in capitals.
  const std::size_t target = request_line.find(' ');
  if (target != std::string::npos) {
    std::size_t target_end = request_line.find(' ', target + 1);
    if (target_end == std::string::npos) target_end = request_line.size();
    const std::size_t query = request_line.find('?', target + 1);
    if (query != std::string::npos && query < target_end) {
      for (std::size_t item = query + 1; item < target_end;) {
        std::size_t item_end = request_line.find('&', item);
        if (item_end == std::string::npos || item_end > target_end) item_end = target_end;
        const std::size_t equals = request_line.find('=', item);
        if (equals < item_end && platform::ascii_lower_case(platform::form_decode(request_line.substr(item, equals - item))) == "pword")
          leave_out_value(equals + 1, item_end);
        item = item_end + 1;
      }
    }
  }

  std::string masked;
  for (std::size_t i = 0; i < request_line.size(); ++i)
    if (!left_out[i]) masked += request_line[i];
  return masked;
}

std::string AccessLogLine(const std::tm& when, const std::string& display_name, const std::string& remote_host,
                          const std::string& log_name, const std::string& request_line) {
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d]", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return std::string(stamp) + "\t" + Printable(display_name) + "\t" + Printable(remote_host) + "\t" + log_name +
         "\t" + Printable(MaskPasswords(request_line));
}

TAccessLog::TAccessLog(const std::string& path) : path_(path) {
  // A log that cannot be read starts empty.
  std::error_code unreadable;
  if (platform::file_exists(path_)) lines_ = platform::read_text_lines(path_, unreadable);
}

void TAccessLog::AddLogLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  lines_.push_back(line);
  if (std::error_code error = platform::write_text_lines(path_, lines_))
    throw platform::file_failure(error, "cannot write", path_);
}

std::vector<std::string> TAccessLog::Lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

// The name is taken before the command runs, so a log-in submit is logged under the name the session
// held until then.
void LogRequest(TAccessLog& log, std::int32_t command, const platform::HttpRequest& request) {
  if (command == kCmdMonitor) return;  // the monitor reloads itself every second
  log.AddLogLine(AccessLogLine(LocalTimeNow(), UserSessions->DisplayName(request.session_id),
                                    request.session_remote_host, CommandLogName(command), request.raw_command));
}

}  // namespace tarvel::plugin
