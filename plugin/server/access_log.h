#pragma once
// The access log: one line for each request that reaches the command dispatch. Every line is appended
// to the file (written to the system) before its page is answered; memory keeps only the newest lines,
// a bounded tail, whatever the clients send. A start reads that tail from the end of the file and
// appends to the file as it found it. When the file is found changed by someone else (its size or time
// differ from what the log left, or it lost its name) it is rewritten from the tail. It is asked so
// twice a flush, not for every line: by the first line after a flush, before that line is written, and
// by the flush, from what the lines since then left. Every write goes to the file's end, so text that
// someone else added or took out meanwhile shows in the size; only a change in place that keeps the
// size goes unseen between those two looks. A write of its own that failed is cut off again, and a
// later write appends the lines it missed; after a failure the file is left alone for a second, and the
// lines logged meanwhile fail at once without touching it. A thread of the log's own flushes the file
// to the disk within a second of a line, at most once a second, whether more requests come or not,
// without holding up the writers; the end flushes too.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// The request line with the value of every password parameter left out: after any "pword=" (any
// letter case), and after every parameter of the query whose decoded name is "pword" in any letter
// case, up to the next "&", blank or the end. The query is the one the server read the parameters
// from (HttpRequest::query), which ends the line's target.
std::string MaskPasswords(const std::string& request_line, const std::string& query);

// The first field: "[", the date and time as the system writes them (date_time_text.h), "]".
std::string AccessLogStamp(const std::tm& when);

// The other four fields between TABs: display name, client address, log name, the masked request line.
// Control characters in the display name are written as %XX, so no name can break or forge a line.
std::string AccessLogFields(const std::string& display_name, const std::string& remote_host,
                            const std::string& log_name, const std::string& request_line, const std::string& query);

class TAccessLog {
 public:
  // The first field of a line, for the time of asking.
  using Stamp = std::function<std::string()>;

  // What memory keeps of the log: the newest lines whose text, line breaks included, fits in this
  // (and always the newest line). It is all that a start reads of the file, too.
  static constexpr std::size_t kTailBytes = 1 << 20;

  // Takes the tail of the file when it exists. The stamp is the local time's (AccessLogStamp) unless
  // another is given.
  explicit TAccessLog(const std::string& path, Stamp stamp = {});
  ~TAccessLog();  // flushes the file to the disk

  // Adds the line and writes it to the file, as one step, so lines reach the file whole and in the
  // order they were added. Throws std::system_error (platform::file_failure) when the file cannot be
  // written, or when a write failed less than a second ago: the line stays in the tail and reaches
  // the file with the next write that succeeds.
  void AddLogLine(const std::string& line);
  // The same for the stamp, a TAB and the fields, the stamp taken in the same step: the times of the
  // lines never go back in the file's order.
  void AddStampedLine(const std::string& fields);
  // The tail, oldest first.
  std::vector<std::string> Lines() const;
  // Whatever was written reaches the disk now.
  void Flush();

 private:
  void Load();
  // Under the lock: the line joins the tail, which lets its oldest lines go beyond the bound.
  void Keep(std::string line);
  void AddLocked(std::unique_lock<std::mutex>& hold, std::string line);
  // The file as this log last left it, or not.
  bool FileAsLeft();
  // At a flush: the file as the lines since the last look left it, or rewritten.
  void CheckAppended();
  // The tail's lines from the first given, each with its line break.
  std::string TextFrom(std::size_t first) const;
  void AppendMissing();
  void RewriteFile();
  void NoteWritten();
  [[noreturn]] void Failed(std::error_code error);
  void FlushNow(std::unique_lock<std::mutex>& hold);
  // The flushing thread: each line that came since the last flush reaches the disk a second after that
  // flush at the latest.
  void FlushWhenDue();

  const std::string path_;
  const Stamp stamp_;
  mutable std::mutex lock_;
  std::deque<std::string> lines_;  // the tail
  std::size_t tail_bytes_ = 0;     // its text with a line break after each line
  std::size_t lines_in_file_ = 0;  // the tail's lines before it are in the file; after it, their write failed
  bool break_owed_ = false;        // the file ends in a line without its break, as someone else left it
  // Open for appending while the file is as left; shared with a flush under way, which runs unlocked.
  std::shared_ptr<platform::OpenFile> file_;
  std::int64_t written_size_ = -1;  // the file's size after the last write; -1: unknown
  std::uint64_t written_time_ = 0;  // its time at the last look, before the lines that followed it
  bool file_checked_ = false;       // a line since the last flush found the file as left: the lines append unasked
  std::error_code failure_;  // the last write's, until one succeeds
  std::chrono::steady_clock::time_point retry_at_;  // no write is tried before this after a failure
  std::chrono::steady_clock::time_point last_flush_;
  bool unflushed_ = false;
  bool flushing_ = false;
  bool stopping_ = false;
  std::condition_variable wake_;     // a line to flush, or the end
  std::condition_variable flushed_;  // a flush under way has ended
  std::thread flusher_;              // last: it starts once everything above is made
};

// Writes the line of a request under the session's display name and the log name of its command.
void LogRequest(TAccessLog& log, const std::string& display_name, const std::string& log_name,
                const platform::HttpRequest& request);

}  // namespace tarvel::plugin
