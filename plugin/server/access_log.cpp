#include "plugin/server/access_log.h"

#include <cstdio>

#include "plugin/sessions/local_clock.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/sessions/user_sessions.h"
#include "tarvel/platform/date_time_text.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::plugin {
namespace {

// How often at most the file is flushed to the disk, and how long at most a line waits for it; each
// line still reaches the system at once.
constexpr std::chrono::seconds kFlushInterval{1};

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

std::string MaskPasswords(const std::string& request_line, const std::string& query) {
  std::vector<bool> left_out(request_line.size(), false);
  auto leave_out_value = [&](std::size_t from, std::size_t limit) {
    std::size_t end = request_line.find_first_of("& ", from);
    if (end == std::string::npos || end > limit) end = limit;
    for (std::size_t i = from; i < end; ++i) left_out[i] = true;
  };

  const std::string lowered = platform::ascii_lower_case(request_line);
  for (std::size_t at = lowered.find("pword="); at != std::string::npos; at = lowered.find("pword=", at + 1))
    leave_out_value(at + 6, request_line.size());

  // The query ends the target, which ends at the blank before the protocol. Its names may be written
  // with escapes ("p%77ord") or in capitals, as the server decodes them.
  const std::size_t first_blank = request_line.find(' ');
  const std::size_t last_blank = request_line.rfind(' ');
  const std::size_t target_end = last_blank != first_blank ? last_blank : request_line.size();
  if (!query.empty() && first_blank != std::string::npos && target_end >= first_blank + 2 + query.size() &&
      request_line.compare(target_end - query.size(), query.size(), query) == 0 &&
      request_line[target_end - query.size() - 1] == '?') {
    for (std::size_t item = target_end - query.size(); item < target_end;) {
      std::size_t item_end = request_line.find('&', item);
      if (item_end == std::string::npos || item_end > target_end) item_end = target_end;
      const std::size_t equals = request_line.find('=', item);
      if (equals < item_end &&
          platform::ascii_lower_case(platform::form_decode(request_line.substr(item, equals - item))) == "pword")
        leave_out_value(equals + 1, item_end);
      item = item_end + 1;
    }
  }

  std::string masked;
  for (std::size_t i = 0; i < request_line.size(); ++i)
    if (!left_out[i]) masked += request_line[i];
  return masked;
}

std::string AccessLogStamp(const std::tm& when) { return "[" + platform::date_time_text(when) + "]"; }

std::string AccessLogFields(const std::string& display_name, const std::string& remote_host,
                            const std::string& log_name, const std::string& request_line, const std::string& query) {
  return Printable(display_name) + "\t" + Printable(remote_host) + "\t" + log_name + "\t" +
         Printable(MaskPasswords(request_line, query));
}

TAccessLog::TAccessLog(const std::string& path, Stamp stamp)
    : path_(path), stamp_(stamp ? std::move(stamp) : Stamp([] { return AccessLogStamp(LocalTimeNow()); })) {
  // A log that cannot be read starts empty.
  std::error_code unreadable;
  if (platform::file_exists(path_)) lines_ = platform::read_text_lines(path_, unreadable);
  flusher_ = std::thread([this] { FlushWhenDue(); });
}

TAccessLog::~TAccessLog() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  flusher_.join();
  try {
    Flush();
  } catch (...) {
  }
}

// One question to the open file; a file that lost its name (removed, or another put in its place) is
// no longer the log's file.
bool TAccessLog::FileAsLeft() {
  std::int64_t size = 0;
  std::uint64_t time = 0;
  std::uint32_t links = 0;
  return file_.is_open() && written_size_ >= 0 && !file_.size_and_write_time(size, time, links) && links > 0 &&
         size == written_size_ && time == written_time_;
}

void TAccessLog::NoteWritten() {
  if (file_.size_and_write_time(written_size_, written_time_)) written_size_ = -1;
}

// The whole list, as a new file in place of the old one; then open again for the lines to come.
void TAccessLog::RewriteFile() {
  file_.close();
  written_size_ = -1;
  // On the disk before it replaces the old file.
  if (std::error_code error = platform::write_text_lines(path_, lines_))
    throw platform::file_failure(error, "cannot write", path_);
  lines_in_file_ = lines_.size();
  last_flush_ = std::chrono::steady_clock::now();
  unflushed_ = false;
  std::error_code error = file_.open(path_, platform::FileAccess::write, platform::FileShare::read_write);
  if (!error) file_.seek(0, 2, error);
  if (error) {
    file_.close();
    return;  // the next line rewrites again
  }
  NoteWritten();
}

void TAccessLog::AddLogLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  AddLocked(line);
}

void TAccessLog::AddStampedLine(const std::string& fields) {
  std::lock_guard<std::mutex> hold(lock_);
  AddLocked(stamp_() + "\t" + fields);
}

void TAccessLog::AddLocked(std::string line) {
  lines_.push_back(std::move(line));
  if (!FileAsLeft()) {
    RewriteFile();
    return;
  }
  // This line, and any whose write failed before it.
  std::string text;
  for (std::size_t i = lines_in_file_; i < lines_.size(); ++i) text += lines_[i] + "\r\n";
  std::error_code error;
  if (file_.write(text.data(), static_cast<std::int64_t>(text.size()), error) !=
          static_cast<std::int64_t>(text.size()) || error) {
    // Whatever part reached the file is cut off again, so that the next write appends what is
    // missing: rewriting the whole log for every line while the disk is full would hold every
    // logged request on this lock. A file that cannot be cut is rewritten from the list.
    if (file_.set_size(written_size_)) {
      file_.close();
      written_size_ = -1;
    } else {
      NoteWritten();
    }
    throw platform::file_failure(error ? error : make_error_code(platform::SystemError::disk_full), "cannot write",
                                 path_);
  }
  NoteWritten();
  lines_in_file_ = lines_.size();
  if (!unflushed_) {
    unflushed_ = true;
    wake_.notify_one();
  }
}

void TAccessLog::FlushLocked() {
  if (unflushed_ && file_.is_open()) {
    file_.flush_to_disk();
    ++flushes_;
  }
  last_flush_ = std::chrono::steady_clock::now();
  unflushed_ = false;
}

void TAccessLog::FlushWhenDue() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    if (!unflushed_) {
      wake_.wait(hold);
      continue;
    }
    const auto due = last_flush_ + kFlushInterval;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(hold, due);
      continue;
    }
    FlushLocked();
  }
}

void TAccessLog::Flush() {
  std::lock_guard<std::mutex> hold(lock_);
  FlushLocked();
}

std::uint64_t TAccessLog::Flushes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return flushes_;
}

std::vector<std::string> TAccessLog::Lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

// The name is taken before the command runs, so a log-in submit is logged under the name the session
// held until then.
void LogRequest(TAccessLog& log, std::int32_t command, const platform::HttpRequest& request) {
  if (command == kCmdMonitor) return;  // the monitor reloads itself every second
  log.AddStampedLine(AccessLogFields(UserSessions->DisplayName(request.session_id), request.session_remote_host,
                                     CommandLogName(command), request.raw_command, request.query));
}

}  // namespace tarvel::plugin
