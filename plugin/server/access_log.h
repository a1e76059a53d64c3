#pragma once
// The access log: one line for each request that reaches the command dispatch, kept whole in memory
// and written whole to its file after every new line.
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The log name of a command number (0 to 25); empty for any other number.
std::string CommandLogName(std::int32_t command);

// The request line with the value of every password parameter left out: after any "pword=" (any
// letter case), and after every query parameter whose decoded name is "pword" in any letter case,
// up to the next "&", blank or the end.
std::string MaskPasswords(const std::string& request_line);

// "[date time]", TAB, display name, TAB, client address, TAB, log name, TAB, the masked request line.
// Control characters in the display name are written as %XX, so no name can break or forge a line.
std::string AccessLogLine(const std::tm& when, const std::string& display_name, const std::string& remote_host,
                          const std::string& log_name, const std::string& request_line);

class TAccessLog {
 public:
  // Takes the lines of the file when it exists.
  explicit TAccessLog(const std::string& path);

  // Adds the line and rewrites the file, as one step. Throws std::system_error (platform::file_failure)
  // when the file cannot be written; the line stays and reaches the file with the next write that
  // succeeds.
  void AddLogLine(const std::string& line);
  std::vector<std::string> Lines() const;

 private:
  const std::string path_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// Writes the line of a request that the dispatcher classified as that command (none for the monitor),
// under the display name the session holds before the command runs.
void LogRequest(TAccessLog& log, std::int32_t command, const platform::HttpRequest& request);

}  // namespace tarvel::plugin
