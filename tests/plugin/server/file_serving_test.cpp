/*
 * Tests the serving of files over HTTP. The help route must send the manual that matches the
 * session's level, answer HEAD with the same headers, and show the invalid-download page when it
 * cannot serve. The tests also cover a pipe in the manual's place, a 3 GiB file streamed with flat
 * memory, and the sharing mode held while a file is sent. ServeLocalFile is checked for
 * confinement below one folder, including escapes and links, and LiesInsideFolder directly.
 * FileServingTest enables downloads, creates the Manuals folder and starts the plugin's server
 * before each test, while ServeLocalFileTest runs its own HttpServer.
 */
#include "plugin/server/file_serving.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plugin/server/mime_table.h"
#include "plugin_fixture.h"
#include "tarvel/platform/content_types.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

// Peak resident size of this process in bytes, read from the peak working set on Windows and from
// ru_maxrss taken as kibibytes elsewhere; it only grows, so a later value minus an earlier one is
// the growth in between.
std::uint64_t PeakResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  // The Win32 call expects cb to hold the structure's size before it fills the counters.
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
#else
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

// The content type that the form's table gives an extension: the system's, or the built-in one.
std::string ExpectedType(const std::string& extension, const std::string& built_in) {
  // The first system registration for the extension wins; the built-in type is used only when none
  // matches, so a machine that registers ".zip" itself changes the expected header.
  for (const auto& [registered, type] : platform::registered_content_types())
    if (registered == extension) return type;
  return built_in;
}

class FileServingTest : public PluginFixture {
 protected:
  // Settings are replaced before StartServer, so the server runs with downloads enabled from its
  // first request.
  void SetUp() override {
    PluginFixture::SetUp();
    TSettingsValues values = Settings();
    values.EnableDownloads = true;
    ReplaceSettings(values);
    // Paths are built with backslashes and go through test::native before they touch the
    // filesystem.
    manuals = folder + "Manuals\\";
    std::filesystem::create_directories(test::native(manuals));
    port = StartServer();
  }

  // Manual("Admin") gives manuals + "Tarvel - User Manual (Admin).chm", the name the help route
  // looks up for that level.
  std::string Manual(const std::string& level) { return manuals + "Tarvel - User Manual (" + level + ").chm"; }

  std::string manuals;
  unsigned short port = 0;
};

TEST_F(FileServingTest, HelpServesTheManualOfTheSessionsLevelWhateverThePathNames) {
  ReplaceUsers({"ann secret (ADMIN)", "bob pw (USER)"});
  // Sixteen bytes are twelve of text and a space, NUL, CR, LF and the literal's own terminating
  // NUL, so the body holds bytes that a string-based copy would cut or alter.
  WriteFile(Manual("Guest"), std::string("guest manual\0\r\n", 16));
  WriteFile(Manual("User"), "user manual");
  WriteFile(Manual("Admin"), "admin manual");
  const std::string chm = ExpectedType(".chm", "application/octet-stream");

  // Each browser keeps its own session; guest never logs in, user logs in as bob and admin as ann.
  Browser guest = NewBrowser(port), user = NewBrowser(port), admin = NewBrowser(port);
  user.Post("/login", "uname=bob&pword=pw");
  admin.Post("/login", "uname=ann&pword=secret");
  // The served file depends only on the session: a guest who names the Admin manual or asks for
  // "/x/HELP" still gets the Guest manual.
  const struct {
    Browser* browser;
    const char* target;
    std::string body;
  } cases[] = {
      {&guest, "/help/Tarvel%20-%20User%20Manual%20(Guest).chm", std::string("guest manual\0\r\n", 16)},
      {&guest, "/help/Tarvel%20-%20User%20Manual%20(Admin).chm", std::string("guest manual\0\r\n", 16)},
      {&guest, "/x/HELP", std::string("guest manual\0\r\n", 16)},
      {&user, "/help/x.chm", "user manual"},
      {&admin, "/help/x.chm", "admin manual"},
  };
  for (const auto& c : cases) {
    test::HttpReply reply = c.browser->Get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), chm) << c.target;
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size())) << c.target;
    // Content-Length and the body are compared separately, so trailing page markup after the file
    // would fail here.
    EXPECT_EQ(reply.body, c.body) << c.target << ": the file alone, nothing after it";

    // HEAD must report the same type and length as GET while sending no body.
    reply = c.browser->Call("HEAD", c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), chm) << c.target;
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size())) << c.target;
    EXPECT_EQ(reply.body, "") << c.target;
  }

  // A level without its manual, or downloads disabled: the invalid-download page with the footer.
  std::filesystem::remove(test::native(Manual("Guest")));
  // Only the Guest manual was removed, so the guest gets the invalid-download page.
  EXPECT_EQ(guest.Get("/help/x.chm").body, kInvalidDownload + kFooter + kClosingTags);
  TSettingsValues values = Settings();
  values.EnableDownloads = false;
  ReplaceSettings(values);
  // The Admin manual still exists here, so this page comes from the disabled setting alone.
  EXPECT_EQ(admin.Get("/help/x.chm").body, kInvalidDownload + kFooter + kClosingTags);
}

#ifndef _WIN32
// A pipe would hold the open, and the worker with it, until somebody wrote to it.
TEST_F(FileServingTest, APipeInTheManualsPlaceIsNotFoundAtOnce) {
  Browser admin = NewBrowser(port);
  std::chrono::steady_clock::duration took{};
  // took receives how long the request lasted; staying under three seconds separates an immediate
  // 404 from an open blocked on the pipe.
  const test::HttpReply reply = GetServedByPipe(admin, "/help/x.chm", Manual("Admin"), took);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, kNotFound);
  EXPECT_LT(took, std::chrono::seconds(3));
}
#endif

TEST_F(FileServingTest, AFileOfThreeGibibytesIsSentWholeWithFlatMemory) {
  const std::string manual = Manual("Admin");  // everyone is administrator without users
  // 3 << 30 is 3221225472 bytes, beyond the range of a signed 32-bit length.
  const std::uint64_t size = 3ull << 30;
  { std::ofstream(test::native(manual), std::ios::binary) << "head"; }
  std::filesystem::resize_file(test::native(manual), size);  // sparse: no disk and no time spent

  test::HttpReply head = NewBrowser(port).Call("HEAD", "/help/x.chm");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(size));

  const std::uint64_t before = PeakResidentBytes();
  const test::StreamedReply reply = test::streamed_get(port, "/help/x.chm");
  // Measured only around the streamed GET, so growth here is what sending the body cost.
  const std::uint64_t after = PeakResidentBytes();
  EXPECT_NE(reply.head.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos) << reply.head;
  EXPECT_EQ(reply.body_bytes, size);
  EXPECT_TRUE(reply.closed);
  // The four written bytes are followed by the zero that the resize added.
  EXPECT_EQ(reply.body_start.substr(0, 5), std::string("head\0", 5));
  // A growth below 256 MiB rules out holding the whole 3 GiB file in memory.
  EXPECT_LT(after - before, 256ull << 20) << "the peak resident size grew by " << (after - before) << " bytes";
}

TEST_F(FileServingTest, NobodyMayWriteToAFileWhileItIsSentButOthersMayRead) {
  const std::string manual = Manual("Admin");
  WriteFile(manual, std::string(32 << 20, 'm'));  // more than the connection's buffers hold
  bool writer_refused = false, reader_let_in = false;
  // The lambda is handed to streamed_get, and its two opens are made while the file is being sent.
  const test::StreamedReply reply = test::streamed_get(port, "/help/x.chm", [&] {
    platform::OpenFile writer, reader;
    // open returns an error code, so a true cast means the write open was refused.
    writer_refused = static_cast<bool>(writer.open(manual, platform::FileAccess::write, platform::FileShare::read_write));
    // A false error code means the read open succeeded.
    reader_let_in = !reader.open(manual, platform::FileAccess::read, platform::FileShare::read_write);
  });
  EXPECT_TRUE(writer_refused);
  EXPECT_TRUE(reader_let_in);
  EXPECT_EQ(reply.body_bytes, 32u << 20);
  // Once the answer is out, the file is free again.
  platform::OpenFile writer;
  // An empty error code shows that the write lock ended with the reply.
  EXPECT_EQ(writer.open(manual, platform::FileAccess::write, platform::FileShare::read_write), std::error_code());
}

// A server of its own whose handler serves the request's path below one folder, as the commands do
// with the paths they build, so escapes can be tried over HTTP.
class ServeLocalFileTest : public PluginFixture {
 protected:
  // The files lie inside, below, outside and beside the served folder, so each escape has a real
  // target that must not be reached.
  void SetUp() override {
    PluginFixture::SetUp();
    served = folder + "Manuals\\";
    std::filesystem::create_directories(test::native(served + "sub\\"));
    std::filesystem::create_directories(test::native(folder + "Manuals2\\"));
    WriteFile(served + "x.chm", "inside");
    WriteFile(served + "sub\\y.chm", "below");
    WriteFile(served + "Best.zip", "PK");
    WriteFile(folder + "secret.txt", "outside");
    WriteFile(folder + "Manuals2\\z.chm", "beside");
    // Port 0 lets the system choose a free port, which the tests read back with bound_port.
    server.set_bind_address("127.0.0.1");
    server.set_default_port(0);
    server.set_handler([this](const platform::HttpRequest& request, platform::HttpResponse& response) {
      // The leading slash is dropped, so "/sub/y.chm" becomes served + "sub/y.chm" before any
      // resolution.
      const std::string path = served + request.document.substr(1);
      if (request.document == "/vanishing.chm") {
        // The caller's look finds the file; it is gone by the time the file is opened.
        WriteFile(path, "here a moment ago");
        ASSERT_TRUE(platform::file_exists(path));
        (void)platform::delete_file(path);
      }
      // As the commands answer what is not served.
      if (ServeLocalFile(state->MimeTable, response, path, served) != TServed::File)
        AnswerNotFound(SnapshotOf("s"), response);
    });
    // start must return an empty result, or the server did not start and the tests stop.
    ASSERT_FALSE(server.start());
  }

  std::string served;
  platform::HttpServer server;
};

// %5C is a backslash; a path may climb out and back in, as "/..%5CManuals%5Cx.chm" does, and is
// still served because only the resolved place counts.
TEST_F(ServeLocalFileTest, OnlyFilesBelowTheFolderAreServedAndEverythingElseGetsTheNotFoundPage) {
  const std::string zip = ExpectedType(".zip", "application/x-zip-compressed");
  const struct {
    const char* target;
    int status;
    std::string body;
  } cases[] = {
      {"/x.chm", 200, "inside"},
      {"/sub/y.chm", 200, "below"},
      {"/sub%5Cy.chm", 200, "below"},
      {"/.%5Cx.chm", 200, "inside"},
      {"/sub/../x.chm", 200, "inside"},
      {"/sub%5C..%5Cx.chm", 200, "inside"},
      {"/..%5CManuals%5Cx.chm", 200, "inside"},
      {"/Best.zip", 200, "PK"},
      {"/..%5Csecret.txt", 404, kNotFound},
      {"/../secret.txt", 404, kNotFound},
      {"/sub/..%5C../secret.txt", 404, kNotFound},
      {"/..%5CManuals2%5Cz.chm", 404, kNotFound},  // a folder whose name begins with the served one's
      {"/missing.chm", 404, kNotFound},
      {"/sub", 404, kNotFound},
      {"/", 404, kNotFound},
      {"/vanishing.chm", 404, kNotFound},
  };
  for (const auto& c : cases) {
    const test::HttpReply reply = test::http_get(server.bound_port(), c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    // Refusals must carry the page's content type, not the file's.
    if (c.status == 404) {
      EXPECT_EQ(reply.header("Content-Type"), kPageType) << c.target;
    }
  }
  EXPECT_EQ(test::http_get(server.bound_port(), "/Best.zip").header("Content-Type"), zip);
}

TEST_F(ServeLocalFileTest, ALinkBelowTheFolderIsNeverFollowed) {
  std::error_code made;
  // Creation stops at the first failure, and the test is skipped when links cannot be made.
  std::filesystem::create_directory_symlink(test::native(folder), test::native(served + "up"), made);
  if (!made) std::filesystem::create_symlink(test::native(folder + "secret.txt"), test::native(served + "s.txt"), made);
  if (!made) std::filesystem::create_symlink(test::native(served + "x.chm"), test::native(served + "same.chm"), made);
  if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
  // Even "/same.chm", a link to a file inside, is refused, so links are rejected rather than
  // resolved and checked.
  for (const char* target : {"/up/secret.txt", "/up%5CManuals%5Cx.chm", "/s.txt", "/same.chm"}) {
    const test::HttpReply reply = test::http_get(server.bound_port(), target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body, kNotFound) << target;
  }
}

// Dot segments are resolved before comparing, whole segments match regardless of letter case,
// either slash separates, and the folder itself or an empty path is never inside.
TEST(LiesInsideFolder, WholeSegmentsOfTheResolvedPathWithoutLetterCase) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"Z:\\srv\\Manuals\\x.chm", true},
      {"Z:\\srv\\MANUALS\\x.chm", true},
      {"Z:\\srv\\Manuals\\sub\\x.chm", true},
      {"Z:\\srv\\Manuals/sub/x.chm", true},
      {"Z:\\srv\\Manuals\\.\\x.chm", true},
      {"Z:\\srv\\Manuals\\sub\\..\\x.chm", true},
      {"Z:\\srv\\x\\..\\Manuals\\x.chm", true},
      {"Z:\\srv\\Manuals\\..\\x.chm", false},
      {"Z:\\srv\\Manuals/../x.chm", false},
      {"Z:\\srv\\Manuals\\sub\\..\\..\\x.chm", false},
      {"Z:\\srv\\Manuals2\\x.chm", false},
      {"Z:\\srv\\Manualsx.chm", false},
      {"Z:\\srv\\Manuals\\", false},
      {"Z:\\srv\\Manuals", false},
      {"Z:\\srv\\Manuals\\.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LiesInsideFolder(c.path, "Z:\\srv\\Manuals\\"), c.inside) << c.path;
  // The folder's trailing backslash is optional.
  EXPECT_TRUE(LiesInsideFolder("Z:\\srv\\Manuals\\x.chm", "Z:\\srv\\Manuals")) << "the folder without its backslash";
  // An empty folder contains nothing.
  EXPECT_FALSE(LiesInsideFolder("Z:\\srv\\Manuals\\x.chm", ""));
}

}  // namespace
}  // namespace tarvel::plugin
