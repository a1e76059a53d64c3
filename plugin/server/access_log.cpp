#include "plugin/server/access_log.h"

#include <cstdio>

#include "plugin/sessions/local_clock.h"
#include "tarvel/platform/date_time_text.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"
#include "tarvel/platform/thread_top.h"

namespace tarvel::plugin {
namespace {

// How often at most the file is flushed to the disk, and how long at most a line waits for it; each
// line still reaches the system at once.
constexpr std::chrono::seconds kFlushInterval{1};

// How long a failed write leaves the file alone.
constexpr std::chrono::seconds kRetryInterval{1};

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
  Load();
  flusher_ = std::thread(
      [this] { platform::run_at_thread_top("the access log's flusher", [this] { FlushWhenDue(); }); });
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
    static platform::RareNote failures;
    failures.note_failure("the access log's last flush");
  }
}

// Only the tail is read, so a long log starts as fast as a short one, and the file stays open for
// the lines to come: the first of them is appended to the file as it was found, which needs no room
// on the disk beyond its own. A file that can be read but not written gives its tail all the same,
// for the first line to write anew; a log that cannot be read starts empty.
void TAccessLog::Load() {
  auto file = std::make_shared<platform::OpenFile>();
  const bool appendable = !file->open(path_, platform::FileAccess::read_write, platform::FileShare::read_write);
  std::int64_t size = 0;
  std::uint64_t time = 0;
  if ((!appendable && file->open(path_, platform::FileAccess::read, platform::FileShare::read_write)) ||
      !file->is_regular_file() || file->size_and_write_time(size, time))
    return;
  // One byte before the tail tells whether the tail begins with a whole line.
  const auto tail = static_cast<std::int64_t>(kTailBytes);
  const std::int64_t from = size > tail ? size - tail - 1 : 0;
  std::string text(static_cast<std::size_t>(size - from), '\0');
  std::error_code error;
  (void)file->seek(from, 0, error);  // the offset is the one asked for; a failure is in error
  if (error || file->read(text.data(), static_cast<std::int64_t>(text.size()), error) !=
                   static_cast<std::int64_t>(text.size()) || error)
    return;
  std::size_t first = 0;
  if (from > 0) {
    // The line cut by the tail's start is left out.
    first = text.find_first_of("\r\n");
    first = first == std::string::npos ? text.size() : first + (text.compare(first, 2, "\r\n") == 0 ? 2 : 1);
  }
  break_owed_ = !text.empty() && text.back() != '\n' && text.back() != '\r';
  for (std::string& line : platform::split_lines(text.erase(0, first))) Keep(std::move(line));
  lines_in_file_ = lines_.size();
  if (!appendable || file->set_appending()) return;
  file_ = std::move(file);
  written_size_ = size;
  written_time_ = time;
}

// A line that no write has taken into the file by the time it leaves the tail is lost: memory is
// bounded whatever happens to the disk.
void TAccessLog::Keep(std::string line) {
  tail_bytes_ += line.size() + 2;
  lines_.push_back(std::move(line));
  while (tail_bytes_ > kTailBytes && lines_.size() > 1) {
    tail_bytes_ -= lines_.front().size() + 2;
    lines_.pop_front();
    if (lines_in_file_ > 0) --lines_in_file_;
  }
}

// One question to the open file; a file that lost its name (removed, or another put in its place) is
// no longer the log's file.
bool TAccessLog::FileAsLeft() {
  std::int64_t size = 0;
  std::uint64_t time = 0;
  std::uint32_t links = 0;
  return file_ && written_size_ >= 0 && !file_->size_and_write_time(size, time, links) && links > 0 &&
         size == written_size_ && time == written_time_;
}

void TAccessLog::NoteWritten() {
  if (file_->size_and_write_time(written_size_, written_time_)) written_size_ = -1;
}

std::string TAccessLog::TextFrom(std::size_t first) const {
  std::string text;
  for (std::size_t i = first; i < lines_.size(); ++i) {
    text += lines_[i];
    text += "\r\n";
  }
  return text;
}

void TAccessLog::Failed(std::error_code error) {
  file_checked_ = false;
  failure_ = error;
  retry_at_ = std::chrono::steady_clock::now() + kRetryInterval;
  throw platform::file_failure(error, "cannot write", path_);
}

// The tail, as a new file in place of the old one; then open again for the lines to come. What the
// file held before the tail is gone: the file is the log's, and someone else changed it.
void TAccessLog::RewriteFile() {
  file_.reset();
  file_checked_ = false;
  written_size_ = -1;
  // On the disk before it replaces the old file.
  if (std::error_code error = platform::write_file_replacing(path_, TextFrom(0))) Failed(error);
  lines_in_file_ = lines_.size();
  break_owed_ = false;
  failure_.clear();
  last_flush_ = std::chrono::steady_clock::now();
  unflushed_ = false;
  auto file = std::make_shared<platform::OpenFile>();
  std::error_code error = file->open(path_, platform::FileAccess::write, platform::FileShare::read_write);
  if (!error) error = file->set_appending();
  if (error) return;  // the next line rewrites again
  file_ = std::move(file);
  NoteWritten();
}

// This line, and any whose write failed before it.
void TAccessLog::AppendMissing() {
  const std::string text = (break_owed_ ? "\r\n" : "") + TextFrom(lines_in_file_);
  std::error_code error;
  if (file_->write(text.data(), static_cast<std::int64_t>(text.size()), error) !=
          static_cast<std::int64_t>(text.size()) || error) {
    // Whatever part reached the file is cut off again, so that a later write appends what is
    // missing. A file that cannot be cut is rewritten from the tail.
    if (file_->set_size(written_size_)) {
      file_.reset();
      written_size_ = -1;
    } else {
      NoteWritten();
    }
    Failed(error ? error : make_error_code(platform::SystemError::disk_full));
  }
  written_size_ += static_cast<std::int64_t>(text.size());
  lines_in_file_ = lines_.size();
  break_owed_ = false;
  failure_.clear();
  if (!unflushed_) {
    unflushed_ = true;
    wake_.notify_one();
  }
}

void TAccessLog::AddLogLine(const std::string& line) {
  std::unique_lock<std::mutex> hold(lock_);
  AddLocked(hold, line);
}

void TAccessLog::AddStampedLine(const std::string& fields) {
  std::unique_lock<std::mutex> hold(lock_);
  AddLocked(hold, stamp_() + "\t" + fields);
}

void TAccessLog::AddLocked(std::unique_lock<std::mutex>& hold, std::string line) {
  Keep(std::move(line));
  for (;;) {
    // Trying a failing file again for every request, each time a rewrite of the whole tail, had held
    // every logged request (and the workers) on this lock.
    if (failure_ && std::chrono::steady_clock::now() < retry_at_)
      throw platform::file_failure(failure_, "cannot write", path_);
    // Asked once until the next flush, which looks at the file again.
    if (!file_checked_) file_checked_ = FileAsLeft();
    if (file_checked_) return AppendMissing();
    // A flush under way holds the old file open, and Win32 replaces no file that is open.
    if (!flushing_) return RewriteFile();
    flushed_.wait(hold);
  }
}

// Since the line that asked, lines went to the file unasked. What they left tells of what others did
// meanwhile: the size differs where text was added or taken out (every write goes to the end of the
// file, wherever that is), and a file deleted or replaced under its name has lost it. A file so
// changed is rewritten now; one as the log left it is what the next line compares with.
void TAccessLog::CheckAppended() {
  file_checked_ = false;
  std::int64_t size = 0;
  std::uint32_t links = 0;
  if (!file_->size_and_write_time(size, written_time_, links) && links > 0 && size == written_size_) return;
  try {
    RewriteFile();
  } catch (const std::system_error&) {
    // As a line's own failed write: the file is left alone for a while, and tried with a line again.
  }
}

// The disk may take long; the writers go on meanwhile, appending to the same open file.
void TAccessLog::FlushNow(std::unique_lock<std::mutex>& hold) {
  flushed_.wait(hold, [this] { return !flushing_; });
  if (file_checked_) CheckAppended();
  const std::shared_ptr<platform::OpenFile> file = unflushed_ ? file_ : nullptr;
  unflushed_ = false;
  if (file) {
    flushing_ = true;
    hold.unlock();
    // A failing disk costs the flush, not the request; the next flush tries again.
    (void)file->flush_to_disk();

    hold.lock();
    flushing_ = false;
    flushed_.notify_all();
  }
  last_flush_ = std::chrono::steady_clock::now();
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
    FlushNow(hold);
  }
}

void TAccessLog::Flush() {
  std::unique_lock<std::mutex> hold(lock_);
  FlushNow(hold);
}

std::vector<std::string> TAccessLog::Lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {lines_.begin(), lines_.end()};
}

void LogRequest(TAccessLog& log, const std::string& display_name, const std::string& log_name,
                const platform::HttpRequest& request) {
  log.AddStampedLine(
      AccessLogFields(display_name, request.session_remote_host, log_name, request.raw_command, request.query));
}

}  // namespace tarvel::plugin
