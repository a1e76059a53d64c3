#pragma once
// The access log: one line for each request that reaches the command dispatch, kept whole in memory.
// The file holds exactly the lines in memory: each new line is appended to it, and when the file is
// found changed by someone else since the last write (its size or time differ) it is rewritten whole
// from the lines, as is the first write of a run; a write of its own that failed is cut off again, and
// the next write appends the lines it missed. Every line is in the file (written to the system)
// before its page is answered; the file is flushed to the disk at most once a second and at the end.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The log name of a command number (0 to 25); empty for any other number.
std::string CommandLogName(std::int32_t command);

// The request line with the value of every password parameter left out: after any "pword=" (any
// letter case), and after every parameter of the query whose decoded name is "pword" in any letter
// case, up to the next "&", blank or the end. The query is the one the server read the parameters
// from (HttpRequest::query), which ends the line's target.
std::string MaskPasswords(const std::string& request_line, const std::string& query);

// "[date time]", TAB, display name, TAB, client address, TAB, log name, TAB, the masked request line.
// Control characters in the display name are written as %XX, so no name can break or forge a line.
std::string AccessLogLine(const std::tm& when, const std::string& display_name, const std::string& remote_host,
                          const std::string& log_name, const std::string& request_line, const std::string& query);

class TAccessLog {
 public:
  // Takes the lines of the file when it exists.
  explicit TAccessLog(const std::string& path);
  ~TAccessLog();  // flushes the file to the disk

  // Adds the line and writes it to the file, as one step, so lines reach the file whole and in the
  // order they were added. Throws std::system_error (platform::file_failure) when the file cannot be
  // written; the line stays and reaches the file with the next write that succeeds.
  void AddLogLine(const std::string& line);
  std::vector<std::string> Lines() const;
  // Whatever was written reaches the disk now.
  void Flush();

 private:
  // Under the lock: the file as this log last left it, or not.
  bool FileAsLeft() const;
  void RewriteFile();
  void NoteWritten();

  const std::string path_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  platform::OpenFile file_;         // open for appending while the file is as left
  std::size_t lines_in_file_ = 0;   // the lines before it are in the file; after it, their write failed
  std::int64_t written_size_ = -1;  // the file's size and time after the last write; -1: unknown
  std::uint64_t written_time_ = 0;
  std::chrono::steady_clock::time_point last_flush_;
  bool unflushed_ = false;
};

// Writes the line of a request that the dispatcher classified as that command (none for the monitor),
// under the display name the session holds before the command runs.
void LogRequest(TAccessLog& log, std::int32_t command, const platform::HttpRequest& request);

}  // namespace tarvel::plugin
