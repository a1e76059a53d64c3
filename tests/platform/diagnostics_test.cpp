// Notes on survived trouble reach whoever watches (standard error; on Win32 the system's debug output,
// read here as a debug-output viewer reads it), repeated trouble costs one line a second, and a thread
// whose body keeps failing runs it again only after a growing, bounded pause.
#include "tarvel/platform/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tarvel/platform/thread_top.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#endif

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(DiagnosticsTest, ANoteIsOneLineOnStandardError) {
  testing::internal::CaptureStderr();
  log_diagnostic("the disk is full");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarvel: the disk is full\n");
}

#ifdef _WIN32
// A debug-output viewer's side of the system's protocol: a shared buffer of the writer's process id and
// the text, handed over through two events.
class DebugOutputViewer {
 public:
  DebugOutputViewer()
      : buffer_ready_(CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY")),
        data_ready_(CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY")),
        mapping_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER")),
        view_(mapping_ ? MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 4096) : nullptr) {}
  ~DebugOutputViewer() {
    if (view_) UnmapViewOfFile(view_);
    for (HANDLE handle : {mapping_, data_ready_, buffer_ready_})
      if (handle) CloseHandle(handle);
  }
  bool ready() const { return buffer_ready_ && data_ready_ && view_; }

  // Offers the buffer, then waits for a text of this process's (other programs may write too).
  std::string next_own_text() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      SetEvent(buffer_ready_);
      if (WaitForSingleObject(data_ready_, 20000) != WAIT_OBJECT_0) break;
      const auto* block = static_cast<const char*>(view_);
      DWORD writer;
      std::memcpy(&writer, block, sizeof writer);
      if (writer == GetCurrentProcessId()) return std::string(block + sizeof writer);
    }
    return "(nothing came)";
  }

 private:
  HANDLE buffer_ready_, data_ready_, mapping_;
  void* view_;
};

TEST(DiagnosticsTest, OnWin32TheNoteGoesThroughTheDebugOutput) {
  DebugOutputViewer viewer;
  ASSERT_TRUE(viewer.ready());
  testing::internal::CaptureStderr();
  std::string seen;
  std::thread reader([&] { seen = viewer.next_own_text(); });
  // A writer waits a while for the viewer's offer of its buffer, so the two may come in either order.
  log_diagnostic("the disk is full");
  reader.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarvel: the disk is full\n");
  EXPECT_EQ(seen, "tarvel: the disk is full\n");
}
#endif

TEST(DiagnosticsTest, TroubleThatRepeatsIsNotedOnceASecond) {
  static RareNote note;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 500; ++round) note.note("a connection was refused");
  const std::string written = testing::internal::GetCapturedStderr();
  // 500 notes take far less than a second: the first is written, the rest are counted for the next.
  EXPECT_EQ(written, "tarvel: a connection was refused\n");
}

TEST(DiagnosticsTest, AFailureIsNotedWithItsMessage) {
  static RareNote known, unknown;
  testing::internal::CaptureStderr();
  try {
    throw std::runtime_error("out of handles");
  } catch (...) {
    known.note_failure("the flusher");
  }
  try {
    throw 7;
  } catch (...) {
    unknown.note_failure("the cleaner");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarvel: the flusher recovered from: out of handles\n"
            "tarvel: the cleaner recovered from an unknown failure\n");
}

TEST(ThreadTopTest, ThePauseGrowsWithEachFailureInARowToASecond) {
  struct Case {
    unsigned failures;
    std::chrono::milliseconds pause;
  };
  for (const Case& c : {Case{1, 10ms}, Case{2, 20ms}, Case{3, 40ms}, Case{7, 640ms}, Case{8, 1000ms},
                        Case{9, 1000ms}, Case{1000000, 1000ms}}) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(thread_top_pause(c.failures), c.pause);
  }
}

TEST(ThreadTopTest, ABodyThatKeepsFailingRunsAgainOnlyAfterThePausesAndIsNoted) {
  int rounds = 0;
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  run_at_thread_top("the test's thread", [&] {
    if (++rounds <= 5) throw std::runtime_error("memory ran short");
  });
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rounds, 6);
  // Five failed rounds waited 10 + 20 + 40 + 80 + 160 ms before the next; a body run again at once
  // would have taken next to nothing.
  EXPECT_GE(took, 310ms);
  // Within the first second the five failures make one line; the rest is counted for a later note.
  EXPECT_EQ(count_of(written, "tarvel: the test's thread recovered from: memory ran short"), 1u) << written;
}

}  // namespace
}  // namespace tarvel::platform
