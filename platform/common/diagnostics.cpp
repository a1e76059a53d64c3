#include "tarvel/platform/diagnostics.h"

#include <exception>
#include <stdexcept>

#include "backend/diagnostics.h"

namespace tarvel::platform {

namespace {
constexpr std::chrono::seconds kNoteInterval{1};
}  // namespace

void log_diagnostic(const std::string& line) { detail::write_diagnostic("tarvel: " + line + "\n"); }

void log_if_failed(const std::error_code& error, const std::string& what) noexcept {
  if (!error) return;
  try {
    log_diagnostic(what + ": " + error.message());
  } catch (...) {
    // No memory even for the note: the step's failure goes unwritten, as the program goes on anyway.
  }
}

void RareNote::note(std::string_view line) noexcept {
  const auto now = std::chrono::steady_clock::now();
  std::uint64_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++unreported_;
    if (last_ != std::chrono::steady_clock::time_point{} && now - last_ < kNoteInterval) return;
    last_ = now;
    count = unreported_;
    unreported_ = 0;
  }
  try {
    log_diagnostic(std::string(line) + (count > 1 ? " (" + std::to_string(count) + " times)" : ""));
  } catch (...) {
    // Memory ran short even for the note; the trouble is noted with the next one that fits.
    std::lock_guard<std::mutex> lock(mutex_);
    unreported_ += count;
  }
}

void RareNote::note_failure(std::string_view where) noexcept {
  try {
    std::string line(where);
    try {
      throw;
    } catch (const std::exception& failure) {
      line += std::string(" recovered from: ") + failure.what();
    } catch (...) {
      line += " recovered from an unknown failure";
    }
    note(line);
  } catch (...) {
    note(where);  // no memory for the message: the place alone
  }
}

}  // namespace tarvel::platform
