#include "plugin/server/access_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include "allocation_failures.h"
#include "eventually.h"
#include "plugin_fixture.h"
#include "tarvel/platform/date_time_text.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text_lines.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

using testing::ReadFile;
using testing::WriteFile;

TEST(MaskPasswords, LeavesOutEveryPasswordValue) {
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {
      {"GET /login?uname=ann&pword=secret HTTP/1.1", "GET /login?uname=ann&pword= HTTP/1.1"},
      {"GET /login?pword=secret&uname=ann HTTP/1.1", "GET /login?pword=&uname=ann HTTP/1.1"},
      {"GET /a?PWord=x HTTP/1.0", "GET /a?PWord= HTTP/1.0"},
      {"GET /a?pword=a&pword=b&c=d HTTP/1.1", "GET /a?pword=&pword=&c=d HTTP/1.1"},
      {"GET /a?xpword=a HTTP/1.1", "GET /a?xpword= HTTP/1.1"},
      {"GET /pword=abc/x HTTP/1.1", "GET /pword= HTTP/1.1"},
      {"GET /login?uname=ann&pword=secret", "GET /login?uname=ann&pword="},
      // Names that the server decodes to "pword"
      {"GET /a?p%77ord=x&y=1 HTTP/1.1", "GET /a?p%77ord=&y=1 HTTP/1.1"},
      {"GET /a?P%57ORD=x HTTP/1.1", "GET /a?P%57ORD= HTTP/1.1"},
      {"GET /a?%70%77%6f%72%64=x&s=y HTTP/1.1", "GET /a?%70%77%6f%72%64=&s=y HTTP/1.1"},
      // Nothing to leave out
      {"GET /a?pwordx=a HTTP/1.1", "GET /a?pwordx=a HTTP/1.1"},
      {"GET /a?s=pword HTTP/1.1", "GET /a?s=pword HTTP/1.1"},
      {"GET /a?p%2577ord=x HTTP/1.1", "GET /a?p%2577ord=x HTTP/1.1"},
      {"GET /a?pword= HTTP/1.1", "GET /a?pword= HTTP/1.1"},
      {"GET / HTTP/1.1", "GET / HTTP/1.1"},
  };
  for (const auto& c : cases) {
    // The query as the server reads it from an origin-form target: after the path's first "?".
    const std::string line = c.line;
    const std::size_t question = line.find('?');
    const std::size_t end = line.find(' ', line.find(' ') + 1);
    const std::string query =
        question == std::string::npos ? "" : line.substr(question + 1, end == std::string::npos ? end : end - question - 1);
    EXPECT_EQ(MaskPasswords(c.line, query), c.logged) << c.line;
  }
}

// The query is the one the server parsed, wherever a "?" stands before it in the target.
TEST(MaskPasswords, TakesTheQueryTheServerRead) {
  const struct {
    const char* line;
    const char* query;
    const char* logged;
  } cases[] = {
      {"GET http://h?/login?p%77ord=SECRET&uname=admin HTTP/1.1", "p%77ord=SECRET&uname=admin",
       "GET http://h?/login?p%77ord=&uname=admin HTTP/1.1"},
      {"GET http://h/a?x=1&P%57ord=S HTTP/1.1", "x=1&P%57ord=S", "GET http://h/a?x=1&P%57ord= HTTP/1.1"},
      {"GET http://h/a?b?P%57ord=S HTTP/1.1", "b?P%57ord=S", "GET http://h/a?b?P%57ord=S HTTP/1.1"},
      // A text that is not the end of the target is no query of this line.
      {"GET /a?p%77ord=S HTTP/1.1", "x", "GET /a?p%77ord=S HTTP/1.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswords(c.line, c.query), c.logged) << c.line;
}

TEST(AccessLogLine, TheSystemsDateAndTimeThenFourFieldsBetweenTabs) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
#ifdef _WIN32
  EXPECT_EQ(AccessLogStamp(when), "[" + platform::date_time_text(when) + "]");
#else
  EXPECT_EQ(AccessLogStamp(when), "[3/7/2024 9:05:03 AM]");
#endif
  EXPECT_EQ(AccessLogFields("ann", "127.0.0.1", "LOGIN SUBMIT", "GET /login?uname=ann&pword=x HTTP/1.1",
                            "uname=ann&pword=x"),
            "ann\t127.0.0.1\tLOGIN SUBMIT\tGET /login?uname=ann&pword= HTTP/1.1");
  // A name cannot end the line or add a field.
  EXPECT_EQ(AccessLogFields("eve\r\n[x]\tadmin", "127.0.0.1", "HOME", "GET / HTTP/1.1", ""),
            "eve%0D%0A[x]%09admin\t127.0.0.1\tHOME\tGET / HTTP/1.1");
}

class AccessLogFile : public ::testing::Test {
 protected:
  std::string folder = test::make_scratch_folder("log");
  std::string path = folder + "Tarvel.log";
};

std::size_t TailBytes(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

// The log's size as its folder lists it, 0 while it is not there. Reading the file would open it, and
// Win32 replaces no file that is open: a look at it while a flush rewrites it would fail that rewrite.
std::uint64_t ListedSize(const std::string& folder, const std::string& name) {
  std::error_code error;
  for (const platform::FileEntry& entry : platform::list_folder(folder, error))
    if (entry.name == name) return entry.size;
  return 0;
}

TEST_F(AccessLogFile, KeepsTheOldLinesAndRewritesTheWholeFile) {
  WriteFile(path, "old one\r\nold two\n");
  TAccessLog log(path);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"old one", "old two"}));
  // Lines taken out by hand come back with the next write.
  WriteFile(path, "");
  log.AddLogLine("new");
  EXPECT_EQ(ReadFile(path), "old one\r\nold two\r\nnew\r\n");
}

// What someone else may do to the log's file while the log holds it open; `same_size`: the file keeps
// its size, which only the time can tell.
struct Change {
  const char* what;
  std::function<void(const std::string& path)> change;
  bool same_size;
};

std::vector<Change> ChangesBySomeoneElse() {
  return {
      {"a line taken out", [](const std::string& path) { WriteFile(path, "one\r\n"); }, false},
      {"text added at the end",
       [](const std::string& path) { std::ofstream(test::native(path), std::ios::app) << "forged\r\n"; }, false},
      {"the same size, written later",
       [](const std::string& path) {
         const std::string same(ReadFile(path).size(), 'x');
         const auto written = std::filesystem::last_write_time(test::native(path));
         // Written again until the file system's clock, which moves in steps, gives it a later time.
         EXPECT_TRUE(test::eventually([&] {
           WriteFile(path, same);
           return std::filesystem::last_write_time(test::native(path)) != written;
         }));
       },
       true},
#ifndef _WIN32
      // Win32 lets nobody delete or replace a file that the log holds open.
      {"removed", [](const std::string& path) { std::filesystem::remove(test::native(path)); }, false},
      {"replaced by another file",
       [](const std::string& path) {
         WriteFile(path + ".new", "someone else's\r\n");
         std::filesystem::rename(test::native(path + ".new"), test::native(path));
       },
       false},
#endif
  };
}

// Lines are appended while the file is as the log left it; a file that someone else changed (by hand,
// in place or by a new file in its place) is rewritten whole from the lines. The first line after a
// flush asks the file, and is the one that rewrites it.
TEST_F(AccessLogFile, AFileChangedBySomeoneElseIsRewrittenFromTheLines) {
  TAccessLog log(path);
  log.AddLogLine("one");
  log.AddLogLine("two");
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
  int n = 0;
  for (const Change& c : ChangesBySomeoneElse()) {
    log.AddLogLine("before " + std::to_string(n));
    log.Flush();
    c.change(path);
    log.AddLogLine("after " + std::to_string(n++));
    EXPECT_EQ(ReadFile(path), platform::join_lines(log.Lines())) << c.what;
  }
  log.AddLogLine("appended");
  EXPECT_EQ(ReadFile(path), platform::join_lines(log.Lines()));
}

// The lines after the first that asked go to the file unasked until the flush, which finds what
// someone else did in between by the size or the lost name (every write goes to the file's end, so a
// file cut short does not hide that under a gap) and rewrites the file, without another line.
TEST_F(AccessLogFile, AFileChangedBetweenTwoLinesIsRewrittenByTheFlush) {
  TAccessLog log(path);
  log.AddLogLine("one");
  int n = 0;
  for (const Change& c : ChangesBySomeoneElse()) {
    if (c.same_size) continue;  // the lines' own writes change the time too
    log.AddLogLine("asks " + std::to_string(n));
    c.change(path);
    log.AddLogLine("unasked " + std::to_string(n++));
    const std::string lines = platform::join_lines(log.Lines());
    EXPECT_TRUE(test::eventually([&] { return ListedSize(folder, "Tarvel.log") == lines.size(); },
                                 std::chrono::seconds(10)))
        << c.what;
    EXPECT_EQ(ReadFile(path), lines) << c.what;
  }
}

// The flush finds the file changed and rewrites it from the tail, a text as long as the tail, for
// which memory may run short: the flushing thread takes that failure at its top and goes on, and the
// player's process with it.
TEST_F(AccessLogFile, AFlushWhoseRewriteFailsLeavesTheFlushingThreadRunning) {
  TAccessLog log(path);
  log.AddLogLine("first");
  log.Flush();  // the next flush is a second away
  const std::string long_line(1000, 'l');
  for (int i = 0; i < 700; ++i) log.AddLogLine(long_line);  // 700 KB of tail, asked once
  std::ofstream(test::native(path), std::ios::app) << "forged\r\n";
  // The rewrite's text, on the flushing thread.
  test::fail_next_allocation(512 * 1024, test::AllocatingThread::any_other);
  ASSERT_TRUE(test::eventually([] { return !test::allocation_failure_pending(); }, std::chrono::seconds(10)))
      << "no rewrite came";
  // The rewrite that failed is tried again by the next line, and the thread flushes what comes: its
  // flush looks at the file again, finds the text added after the last line and rewrites the file.
  log.AddLogLine("after");
  EXPECT_EQ(ReadFile(path), platform::join_lines(log.Lines()));
  log.AddLogLine("and more");
  std::ofstream(test::native(path), std::ios::app) << "forged again\r\n";
  const std::string lines = platform::join_lines(log.Lines());
  EXPECT_TRUE(test::eventually([&] { return ListedSize(folder, "Tarvel.log") == lines.size(); },
                               std::chrono::seconds(10)));
  EXPECT_EQ(ReadFile(path), lines);
}

#ifndef _WIN32
// The bytes that this process has read or written through the system so far: Linux's counters.
// (Under Wine they would be the Wine server's, which opens the files for the program.)
struct ProcessIo {
  std::uint64_t read = 0, written = 0;
};
ProcessIo ProcessIoNow() {
  std::ifstream counters("/proc/self/io");
  ProcessIo io;
  std::string name;
  std::uint64_t value = 0;
  while (counters >> name >> value) {
    if (name == "rchar:") io.read = value;
    if (name == "wchar:") io.written = value;
  }
  EXPECT_GT(io.read, 0u) << "no counters of the process";
  return io;
}

// Adds the line once the log takes it: a failed write leaves the file alone for a while. The times
// the line was refused meanwhile, each of them kept as a line of its own.
int AddWhenTaken(TAccessLog& log, const std::string& line) {
  int refused = 0;
  const bool taken = test::eventually(
      [&] {
        try {
          log.AddLogLine(line);
          return true;
        } catch (const std::system_error&) {
          ++refused;
          return false;
        }
      },
      std::chrono::seconds(10), std::chrono::milliseconds(20));
  EXPECT_TRUE(taken) << line << ": refused " << refused << " times";
  return refused;
}

// A folder put where the file was (Win32 lets nobody replace a file that the log holds open): every
// write of it fails. The log tries it again about once a second, each time writing its tail to a
// temporary file; the lines logged meanwhile are refused at once, without writing anything, and wait
// in the tail for the write that succeeds.
TEST_F(AccessLogFile, AFileThatCannotBeWrittenIsTriedAboutOnceASecond) {
  std::string old;
  for (int i = 0; i < 2000; ++i) old += "old line " + std::to_string(i) + " " + std::string(250, 'o') + "\r\n";
  WriteFile(path, old);
  TAccessLog log(path);
  std::filesystem::remove(test::native(path));
  std::filesystem::create_directory(test::native(path));

  const ProcessIo before = ProcessIoNow();
  const auto start = std::chrono::steady_clock::now();
  int lines = 0, refused = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
    try {
      log.AddLogLine("line " + std::to_string(lines++));
    } catch (const std::system_error& failure) {
      if (++refused == 1) {
        EXPECT_EQ(failure.code(), platform::make_error_code(platform::SystemError::access_denied));
        EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const ProcessIo after = ProcessIoNow();
  EXPECT_EQ(refused, lines);
  const std::uint64_t tries = (after.written - before.written) / old.size();
  EXPECT_LE(tries, static_cast<std::uint64_t>(seconds + 2)) << lines << " lines refused";

  std::filesystem::remove(test::native(path));
  AddWhenTaken(log, "room again");
  EXPECT_EQ(ReadFile(path), platform::join_lines(log.Lines()));
  EXPECT_EQ(ReadFile(path).substr(0, old.size()), old);
}
#endif

// Memory keeps a bounded tail whatever the lines are like; the file gets every one of them.
TEST_F(AccessLogFile, MemoryKeepsABoundedTailAndTheFileEveryLine) {
  TAccessLog log(path);
  const std::string query(15 << 10, 'q');
  constexpr int kLines = 500;
  for (int i = 0; i < kLines; ++i) log.AddLogLine("line " + std::to_string(i) + " GET /?s=" + query);
  const std::vector<std::string> tail = log.Lines();
  EXPECT_LE(TailBytes(tail), TAccessLog::kTailBytes);
  EXPECT_GE(TailBytes(tail), TAccessLog::kTailBytes - (16 << 10));
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back(), "line " + std::to_string(kLines - 1) + " GET /?s=" + query);

  std::error_code error;
  const std::vector<std::string> lines = platform::read_text_lines(path, error);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i) + " GET /?s=" + query);
}

// A start reads the tail of the file and no more, whatever the file's length: it keeps the newest
// whole lines, and the next line goes on at the file's end.
TEST_F(AccessLogFile, AStartReadsOnlyTheTailOfALongLog) {
  constexpr int kLines = 600000;  // some 60 MB
  {
    std::ofstream file(test::native(path), std::ios::binary);
    char line[128];
    for (int i = 0; i < kLines; ++i) {
      const int length = std::snprintf(line, sizeof line, "[1/1/2024 12:00:00 AM]\tanonymous\t127.0.0.1\tHOME\tGET /?n=%07d HTTP/1.1\r\n", i);
      file.write(line, length);
    }
  }
  const auto size = std::filesystem::file_size(test::native(path));
#ifndef _WIN32
  const ProcessIo before = ProcessIoNow();
#endif
  TAccessLog log(path);
#ifndef _WIN32
  const ProcessIo after = ProcessIoNow();
  EXPECT_LE(after.read - before.read, TAccessLog::kTailBytes + 4096) << "of " << size << " bytes";
#endif

  const std::vector<std::string> tail = log.Lines();
  EXPECT_LE(TailBytes(tail), TAccessLog::kTailBytes);
  ASSERT_GT(tail.size(), 1000u);
  // Whole lines, the newest ones, in their order.
  const int first = kLines - static_cast<int>(tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char expected[128];
    std::snprintf(expected, sizeof expected, "[1/1/2024 12:00:00 AM]\tanonymous\t127.0.0.1\tHOME\tGET /?n=%07d HTTP/1.1",
                  first + static_cast<int>(i));
    ASSERT_EQ(tail[i], expected) << i;
  }

  log.AddLogLine("new");
  EXPECT_EQ(std::filesystem::file_size(test::native(path)), size + 5);
  std::ifstream file(test::native(path), std::ios::binary);
  file.seekg(-static_cast<std::streamoff>(tail.back().size() + 7), std::ios::end);
  std::string end(tail.back().size() + 7, '\0');
  file.read(end.data(), static_cast<std::streamsize>(end.size()));
  EXPECT_EQ(end, tail.back() + "\r\nnew\r\n");
  file.close();

  // Someone else's change: the first line after the flush finds it, and the file is written anew from
  // the tail, all that memory holds of it. (Compared whole, not by gtest's line diff of a file this long.)
  log.Flush();
  std::ofstream(test::native(path), std::ios::app) << "forged\r\n";
  log.AddLogLine("after");
  const std::string written = ReadFile(path), expected = platform::join_lines(log.Lines());
  EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
}

// The first line after a start goes at the end of the file as it was found, which needs no room on
// the disk beyond its own: the file is not written anew. A last line left without its break gets one.
TEST_F(AccessLogFile, TheFirstLineAfterAStartIsAppendedToTheFileAsFound) {
  // Longer than the tail, without a line break in it: no whole line to keep.
  const std::string unbroken = "first\r\n" + std::string(TAccessLog::kTailBytes + 10, 'z');
  const struct {
    std::string found;
    std::string after;
    std::vector<std::string> lines;
  } cases[] = {
      {"old one\r\nold two\r\n", "old one\r\nold two\r\nnew\r\n", {"old one", "old two", "new"}},
      {"line feeds\nonly\n", "line feeds\nonly\nnew\r\n", {"line feeds", "only", "new"}},
      {"cut short\r\n[1/", "cut short\r\n[1/\r\nnew\r\n", {"cut short", "[1/", "new"}},
      {"", "new\r\n", {"new"}},
      {unbroken, unbroken + "\r\nnew\r\n", {"new"}},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.found);
#ifndef _WIN32
    struct stat found{};
    ::stat(test::native(path).c_str(), &found);
#endif
    {
      TAccessLog log(path);
      log.AddLogLine("new");
      EXPECT_EQ(log.Lines(), c.lines) << c.found.substr(0, 40);
    }
    EXPECT_EQ(ReadFile(path), c.after) << c.found.substr(0, 40);
#ifndef _WIN32
    struct stat now{};
    ::stat(test::native(path).c_str(), &now);
    EXPECT_EQ(now.st_ino, found.st_ino) << c.found.substr(0, 40) << ": the file was written anew";
#endif
  }
}

TEST_F(AccessLogFile, AStampedLineCarriesTheLocalTimeOfItsWriting) {
  TAccessLog log(path);
  const std::time_t before = std::time(nullptr);
  log.AddStampedLine("ann\t127.0.0.1\tHOME\tGET / HTTP/1.1");
  const std::time_t after = std::time(nullptr);
  const std::string line = log.Lines().at(0);
  const std::size_t tab = line.find('\t');
  ASSERT_NE(tab, std::string::npos) << line;
  EXPECT_EQ(line.substr(tab), "\tann\t127.0.0.1\tHOME\tGET / HTTP/1.1");
  const std::vector<std::string> texts = test::date_time_texts(before, after);
  EXPECT_NE(std::find(texts.begin(), texts.end(), line.substr(1, tab - 2)), texts.end()) << line;
  EXPECT_EQ(line.front(), '[');
  EXPECT_EQ(line[tab - 1], ']');
  EXPECT_EQ(ReadFile(path), line + "\r\n");
}

// Each stamp is taken in the step that writes its line, so the file holds them in the order taken.
TEST_F(AccessLogFile, StampsOfLinesWrittenAtOnceFollowTheFilesOrder) {
  std::atomic<int> clock{0};
  TAccessLog log(path, [&clock] {
    const int tick = ++clock;
    std::this_thread::yield();  // room for another thread to overtake, were the stamp taken outside the step
    return std::to_string(tick);
  });
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.AddStampedLine(std::to_string(t));
    });
  for (std::thread& thread : threads) thread.join();
  std::error_code error;
  const std::vector<std::string> lines = platform::read_text_lines(path, error);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i].substr(0, lines[i].find('\t')), std::to_string(i + 1)) << "line " << i;
}

// A line that no other follows reaches the disk all the same, a second after the last flush at the
// latest; under a stream of lines the file still goes to the disk at most once a second. A flush is
// seen on the file: it looks at the file again, and rewrites it from the tail when text was added
// after the last line.
TEST_F(AccessLogFile, TheFlushFollowsTheLastLineWithoutAnotherRequest) {
  TAccessLog log(path);
  log.AddLogLine("first");  // the first write of a run makes the file anew, on the disk
  log.AddLogLine("last");
  const auto forge = [this] { std::ofstream(test::native(path), std::ios::app) << "forged\r\n"; };
  const auto forged = [&] { return ListedSize(folder, "Tarvel.log") != platform::join_lines(log.Lines()).size(); };
  forge();
  EXPECT_TRUE(test::eventually([&] { return !forged(); })) << "the last line waited for another";
  EXPECT_EQ(ReadFile(path), "first\r\nlast\r\n");

  // Each text forged is rewritten away by a flush, or by the first line after a flush that found
  // none; either way once a flush. It is forged again only after a line that has just found the file
  // as left, so no later line looks at it before the next flush.
  int flushes = 0;
  bool placed = false;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500); ++i) {
    const bool before = forged();
    if (placed && !before) ++flushes;
    log.AddLogLine("more " + std::to_string(i));
    const bool after = forged();
    if (before && !after) ++flushes;  // the line waited for the flush's rewrite, or rewrote
    if (!after && !before) forge();
    placed = after || !before;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(flushes, 1);
  EXPECT_LE(static_cast<double>(flushes), seconds + 1.0);
}

#ifndef _WIN32
// A write that the system cuts short (the disk is full; here the file-size limit) leaves no part of
// its line in the file, and the next write, once the file is tried again, appends only the lines that
// are missing: the whole log is not written again for every line while the disk stays full.
TEST_F(AccessLogFile, AWriteCutShortIsTakenBackAndTheNextAppendsWhatItMissed) {
  TAccessLog log(path);
  for (int i = 0; i < 100; ++i) log.AddLogLine("line " + std::to_string(i));
  const std::string before = ReadFile(path);
  auto inode = [&] {
    struct stat info{};
    ::stat(test::native(path).c_str(), &info);
    return info.st_ino;
  };
  const auto file = inode();

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit full = saved;
  full.rlim_cur = before.size() + 10;  // the next line stops after 10 of its bytes
  const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  int refused = 0;
  for (const char* line : {"a line that does not fit", "nor does this"}) {
    try {
      log.AddLogLine(line);
    } catch (const std::system_error&) {
      ++refused;
    }
    EXPECT_EQ(ReadFile(path), before) << line;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, disposition);
  EXPECT_EQ(refused, 2);

  AddWhenTaken(log, "room again");
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, before.size()), before);
  const std::string refused_lines = "a line that does not fit\r\nnor does this\r\n";
  EXPECT_EQ(text.substr(before.size(), refused_lines.size()), refused_lines);
  EXPECT_EQ(text, platform::join_lines(log.Lines()));
  EXPECT_EQ(inode(), file) << "the whole file was written anew";
}
#endif

TEST_F(AccessLogFile, ThreadsLoggingAtOnceLoseNoLine) {
  TAccessLog log(path);
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.AddLogLine("line " + std::to_string(t) + "." + std::to_string(i));
    });
  for (std::thread& thread : threads) thread.join();

  std::error_code error;
  const std::vector<std::string> lines = platform::read_text_lines(path, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
  EXPECT_EQ(lines, log.Lines());
}

}  // namespace
}  // namespace tarvel::plugin
