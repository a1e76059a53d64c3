/*
 * Runs the update notifier's TMainForm end to end. Each test writes an update.qvk into a scratch
 * folder, points it at a scripted HTTP or FTP server on loopback, and runs the form in the message
 * loop until it quits. Message boxes are answered from a script and recorded, and shell opens are
 * written to stderr and captured. The tests check the boxes' captions, texts and types, what was
 * opened, what the server received and whether update.got remains. run_updater sets process-wide
 * state and resets the folder and the box script afterwards, so runs happen one after another.
 */
#include "updater/main_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "ftp_fake.h"
#include "scripted_server.h"
#include "tarvel/platform/application.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/timer.h"
#include "test_support.h"

namespace tarvel::updater {
namespace {

using test::Conversation;
using test::ScriptedServer;
namespace p = platform;

#ifdef _WIN32
// The expected text is built from bytes, and the byte form of this mark differs between the
// platforms.
const std::string kAcute = "\xB4";
#else
const std::string kAcute = "\xC2\xB4";
#endif

const std::string kQuestion =
    "This program will connect to Internet and search for a new version of Tarvel.\r\n\r\nDo you wish to continue?";
const std::string kNewVersion = "Setup has detected a new version of Tarvel!\r\nWould like to visit the program" +
                                kAcute + "s website to download the new version now?";
const std::string kLatest = "Setup has detected that you are using the latest version of Tarvel.";
const std::string kNoVersion =
    "Setup could not connect to the Internet. Please note that you need a direct internet connection to use this "
    "function.";

// One shown message box, as the box script received it.
struct Box {
  std::string caption;
  std::string text;
  unsigned type;
};

// One start of the notifier in a folder of its own: the boxes it showed, what the shell was asked to
// open, and whether update.got is left.
struct CheckRun {
  std::vector<Box> boxes;
  std::string opened;  // the stderr lines of the shell's open
  bool got_left = false;
};

// An empty qvk writes no configuration file. Answers are used in order; once they run out, a
// yes/no box gets Yes and any other box gets OK.
CheckRun run_updater(const std::string& qvk, std::deque<int> answers, int timeout_seconds = 5) {
  const std::string folder = test::make_scratch_folder("updater");
  if (!qvk.empty()) (void)p::write_file_replacing(folder + "update.qvk", qvk);
  p::set_program_folder(folder);
  p::set_application_title("Setup");
  // With this variable the shell open is written to stderr, read below as "[shell open] <address>"
  // lines.
  test::set_environment("TARVEL_SHELLOPEN", "stderr");
  CheckRun run;
  p::set_message_box_script([&](const std::string& text, const std::string& caption, unsigned type) {
    run.boxes.push_back({caption, text, type});
    // The low four bits of the type are the button set, so a yes/no box is told apart from the
    // other sets.
    if (answers.empty()) return (type & 0x0F) == p::kMbYesNo ? p::kIdYes : p::kIdOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  });
  // Capture starts before the form exists, so nothing it writes is missed.
  testing::internal::CaptureStderr();
  {
    TMainForm form;
    form.SetFetchTimeout(timeout_seconds);
    // After 30 seconds the watchdog quits the loop with 1, so a check that hangs fails the
    // expectation below instead of blocking the test.
    p::Timer watchdog([] { p::post_quit_message(1); });
    watchdog.set_interval(30000);
    watchdog.set_enabled(true);
    form.Show();
    EXPECT_EQ(p::run_message_loop(), 0) << "the check did not end by itself";
  }
  run.opened = testing::internal::GetCapturedStderr();
  p::set_message_box_script(nullptr);
  p::set_program_folder("");
  p::destroy_application_window();
  run.got_left = p::file_exists(folder + "update.got");
  return run;
}

// more is placed inside [program] before [http], for keys such as AskBeforeCheck.
std::string http_qvk(const std::string& url, const std::string& installed = "1.5", const std::string& more = "") {
  return "[program]\r\nCurrentVersion=" + installed + "\r\nprogname=Tarvel\r\nprogurl=http://tarvel.example/dl\r\n" +
         more + "[http]\r\nurl=" + url + "\r\n";
}

// Reads the whole request head before writing the fixed answer.
ScriptedServer answering(const std::string& answer) {
  return ScriptedServer([answer](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write(answer);
  });
}

// An HTTP/1.0 answer with no Content-Length, so the body is whatever follows the head until the
// connection ends.
std::string version_file(const std::string& contents) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + contents;
}

TEST(MainForm, ANewerVersionOverHttpOffersThePageAndOpensItOnYes) {
  ScriptedServer server = answering(version_file("1.10\r\n"));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v/update.txt";
  // Yes to the first question and Yes to the new version, which opens progurl.
  CheckRun run = run_updater(http_qvk(url), {p::kIdYes, p::kIdYes});
  ASSERT_EQ(run.boxes.size(), 2u);
  EXPECT_EQ(run.boxes[0].caption, "Search for Update");
  EXPECT_EQ(run.boxes[0].text, kQuestion);
  EXPECT_EQ(run.boxes[0].type, p::kMbYesNo | p::kMbIconQuestion);
  EXPECT_EQ(run.boxes[1].caption, "New Version available!");
  EXPECT_EQ(run.boxes[1].text, kNewVersion);
  EXPECT_EQ(run.boxes[1].type, p::kMbYesNo | p::kMbIconWarning);
  EXPECT_EQ(run.opened, "[shell open] http://tarvel.example/dl\n");
  EXPECT_FALSE(run.got_left);
  // The exact request bytes: HTTP/1.0, three fields, and a Host that carries the port.
  EXPECT_EQ(server.received(), "GET /v/update.txt HTTP/1.0\r\n"
                               "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                               "User-Agent: Mozilla/3.0 (compatible)\r\n"
                               "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
}

// Each case runs the whole check against its own server and scratch folder.
TEST(MainForm, TheVersionsDecideTheBox) {
  struct Case {
    std::string installed;
    std::string served;
    std::string caption;
  };
  // As these cases expect, 2.0 installed against 1.10 served counts as older, as the whole numbers
  // 20 and 110 would; a served 0.0, an empty file or letters give no version at all.
  for (const Case& c : {Case{"2.0", "1.10", "New Version available!"}, Case{"1.0", "1.0.0", "New Version available!"},
                        Case{"", "0.1", "New Version available!"}, Case{"1.5", "1.5", "No Update neccessary"},
                        Case{"1.6", "1.5", "No Update neccessary"}, Case{"1.5", "0.0", "Could not access Version file"},
                        Case{"1.5", "", "Could not access Version file"},
                        Case{"1.5", "none", "Could not access Version file"},
                        Case{"9", "1\n2\n", "New Version available!"}}) {
    SCOPED_TRACE(c.installed + " / " + c.served);
    ScriptedServer server = answering(version_file(c.served));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/update.txt";
    // AskBeforeCheck=0x0 skips the first question, so the only box is the result, and No declines
    // any new version.
    CheckRun run = run_updater(http_qvk(url, c.installed, "AskBeforeCheck=0x0\r\n"), {p::kIdNo});
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, c.caption);
    if (c.caption == "No Update neccessary") {
      EXPECT_EQ(run.boxes[0].text, kLatest);
      EXPECT_EQ(run.boxes[0].type, p::kMbOk | p::kMbIconInformation);
    }
    if (c.caption == "Could not access Version file") {
      EXPECT_EQ(run.boxes[0].text, kNoVersion);
      EXPECT_EQ(run.boxes[0].type, p::kMbOk | p::kMbIconError);
    }
    EXPECT_EQ(run.opened, "") << "No to the new version";
    EXPECT_FALSE(run.got_left);
  }
}

TEST(MainForm, NoToTheFirstQuestionEndsWithoutAConnectionOrAFile) {
  ScriptedServer server = answering(version_file("9.9"));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/update.txt";
  CheckRun run = run_updater(http_qvk(url), {p::kIdNo});
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, "Search for Update");
  // Zero means no connection was ever made to the server.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_FALSE(run.got_left);
}

TEST(MainForm, AnHttpFailureShowsItsReasonThenTheCouldNotConnectBox) {
  ScriptedServer not_found = answering("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n404404404 404");
  struct Case {
    std::string url;
    std::string reason;
  };
  const std::string unresolvable = std::string(70, 'a') + ".invalid";  // fails in the resolver, never queried
  const unsigned short closed = test::closed_port();
  // The host name is 78 characters; the box quotes only its first 64, then "...".
  for (const Case& c :
       {Case{"http://127.0.0.1:" + std::to_string(not_found.port()) + "/update.txt", "Not Found"},
        Case{"http://" + unresolvable + "/update.txt", "Host not found: " + unresolvable.substr(0, 64) + "..."},
        Case{"http://127.0.0.1:" + std::to_string(closed) + "/update.txt", "Cannot connect to 127.0.0.1:"}}) {
    SCOPED_TRACE(c.url);
    // No answers: each box gets the default, and no first question is asked.
    CheckRun run = run_updater(http_qvk(c.url, "1.5", "AskBeforeCheck=0\r\n"), {});
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].caption, "Error");
    // rfind at 0 tests only that the text starts with the reason.
    EXPECT_EQ(run.boxes[0].text.rfind(c.reason, 0), 0u) << run.boxes[0].text;
    EXPECT_EQ(run.boxes[0].type, p::kMbOk | p::kMbIconError);
    EXPECT_EQ(run.boxes[1].caption, "Could not access Version file") << "the error page's digits are not a version";
    EXPECT_FALSE(run.got_left);
  }
}

// A connection that breaks once made was lost; it is not one that could not be made.
TEST(MainForm, AResetDuringTheBodyIsAConnectionLost) {
  ScriptedServer resetting([](Conversation& client) {
    client.read_until("\r\n\r\n");
    // Promises 1000 bytes, sends two, then resets, so the connection breaks after it was made.
    client.write("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n1.");
    client.reset();
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(resetting.port()) + "/update.txt";
  CheckRun run = run_updater(http_qvk(url, "1.5", "AskBeforeCheck=0\r\n"), {});
  // An Error box with the reason, then the could-not-access box.
  ASSERT_EQ(run.boxes.size(), 2u);
  EXPECT_EQ(run.boxes[0].caption, "Error");
  EXPECT_EQ(run.boxes[1].caption, "Could not access Version file");
  EXPECT_FALSE(run.got_left);
  const std::string& text = run.boxes[0].text;
#ifdef _WIN32
  if (text == "Bad answer from the server") GTEST_SKIP() << "Wine hands a reset on as the end of the stream";
#endif
  EXPECT_EQ(text.rfind("Connection to 127.0.0.1:" + std::to_string(resetting.port()) + " lost: ", 0), 0u) << text;
}

// The head, then the piece over and over, each after the pause, until the client goes (at most 256 MiB).
ScriptedServer endless(const std::string& head, const std::string& piece, std::chrono::milliseconds pause = {}) {
  return ScriptedServer([=](Conversation& client) {
    client.read_until("\r\n\r\n");
    if (!client.write(head)) return;
    // write returns false once the client has gone, which ends the loop; sent counts bytes, so
    // pieces of 8192 stop after 32768 of them.
    for (std::size_t sent = 0; sent < (256u << 20) && client.write(piece); sent += piece.size()) client.pause(pause);
  });
}

// Servers that never end their answer, or answer with a status that carries no version file: the
// Error box says why, and nothing they sent reads as a version.
TEST(MainForm, HostileServersEndInTheErrorBoxWithNoVersionRead) {
  const std::string digits(8192, '9');
  struct Case {
    const char* what;
    ScriptedServer server;
    std::string reason;
  };
  // Chunk size 2000 is hexadecimal for the 8192 digits that follow; Content-Length 2000000 is
  // beyond the 1048576 bytes the reason names; the drip sends one byte every 200 ms; each trailer
  // line is 11 + 1011 + 2 = 1024 bytes.
  Case cases[] = {
      {"a redirect with a version in its body",
       ScriptedServer([](Conversation& client) {
         client.read_until("\r\n\r\n");
         client.write("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n88.8\r\n");
       }),
       "Found"},
      {"a body that never ends", endless("HTTP/1.0 200 OK\r\n\r\n", digits),
       "The version file is too large: more than 1048576 bytes"},
      {"chunks that never end",
       endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "2000\r\n" + digits + "\r\n"),
       "The version file is too large: more than 1048576 bytes"},
      {"a length beyond the bound", endless("HTTP/1.0 200 OK\r\nContent-Length: 2000000\r\n\r\n", digits),
       "The version file is too large: more than 1048576 bytes"},
      {"a drip that never ends", endless("HTTP/1.0 200 OK\r\n\r\n", "9", std::chrono::milliseconds(200)),
       "Timeout: the version file did not come whole within 2 seconds"},
      // A KiB a millisecond: the server never runs out of what it may send before the whole fetch's bound.
      {"a chunk extension that never ends",
       endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=", std::string(1024, 'a'),
               std::chrono::milliseconds(1)),
       "Bad answer from the server"},
      {"a trailer that never ends",
       endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n9.99\r\n0\r\n",
               "X-Trailer: " + std::string(1011, 't') + "\r\n", std::chrono::milliseconds(1)),
       "Bad answer from the server"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = "http://127.0.0.1:" + std::to_string(c.server.port()) + "/update.txt";
    CheckRun run = run_updater(http_qvk(url, "1.5", "AskBeforeCheck=0\r\n"), {}, 1);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].caption, "Error");
    // The whole text must match, not only its start.
    EXPECT_EQ(run.boxes[0].text, c.reason);
    EXPECT_EQ(run.boxes[1].caption, "Could not access Version file");
    EXPECT_FALSE(run.got_left);
  }
}

TEST(MainForm, AMissingConfigurationIsTheOnlyBox) {
  // An empty qvk leaves no update.qvk in the folder.
  CheckRun run = run_updater("", {});
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, "Error");
  EXPECT_EQ(run.boxes[0].text, "Update.qvk not found");
  EXPECT_EQ(run.boxes[0].type, p::kMbOk | p::kMbIconError);
}

// The box quotes the digits, at most 64 of them: a version file may hold a megabyte of them.
TEST(MainForm, AVersionBeyond32BitsReachesTheGeneralReportAndTheProgramStillEnds) {
  struct Case {
    std::string served;
    std::string text;
  };
  // Eleven nines exceed 32 bits; a file of kVersionFileLimit nines is quoted as its first 64
  // digits and "...".
  for (const Case& c : {Case{"99999999999", "'99999999999' is not a valid integer value."},
                        Case{std::string(kVersionFileLimit, '9'),
                             "'" + std::string(64, '9') + "...' is not a valid integer value."}}) {
    SCOPED_TRACE(c.served.size());
    ScriptedServer server = answering(version_file(c.served));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/update.txt";
    CheckRun run = run_updater(http_qvk(url, "1.5", "AskBeforeCheck=0\r\n"), {});
    // One box only: the report takes the place of the result box.
    ASSERT_EQ(run.boxes.size(), 1u);
    // The caption is the application title that run_updater sets.
    EXPECT_EQ(run.boxes[0].caption, "Setup");
    EXPECT_EQ(run.boxes[0].text, c.text);
    EXPECT_EQ(run.boxes[0].type, p::kMbOk | p::kMbIconError);
  }
}

TEST(MainForm, AnEmptyProgramAddressIsOpenedAllTheSame) {
  ScriptedServer server = answering(version_file("2.0"));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/update.txt";
  // No progurl and no first question: the one box is the new version, and Yes opens an empty
  // address.
  CheckRun run = run_updater("[program]\r\nCurrentVersion=1.0\r\nAskBeforeCheck=0\r\n[http]\r\nurl=" + url + "\r\n",
                        {p::kIdYes});
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.opened, "[shell open] \n");
}

// The FTP server with the version file of the contents given.
ScriptedServer ftp_serving(const std::string& contents) {
  test::FtpFake fake;
  fake.contents = contents;
  return fake.serve();
}

// The server's own refusal is the box's text, without the NUL that would cut it short on the screen;
// a server that lists EPSV but refuses it is asked for PASV instead.
TEST(MainForm, TheCheckOverFtpAndAFtpFailureThatEndsIt) {
  struct Case {
    const char* what;
    test::FtpFake server;
    std::string caption;
    std::string text;
  };
  // The refusing and EPSV cases copy anonymous and change one thing each.
  test::FtpFake anonymous;
  anonymous.contents = "1.5\r\n";
  test::FtpFake refusing = anonymous;
  // The length 21 keeps the NUL inside the reply; the expected box text leaves it out.
  refusing.password_reply = std::string("530 Login\0 incorrect.", 21);
  test::FtpFake no_epsv = anonymous;
  // The fake lists EPSV and refuses it, so the check must fall back to PASV and still read 1.5.
  no_epsv.offers_epsv = no_epsv.refuses_epsv = true;
  Case cases[] = {{"anonymous", anonymous, "No Update neccessary", kLatest},
                  {"refused", refusing, "Error", "530 Login incorrect."},
                  {"EPSV listed but refused", no_epsv, "No Update neccessary", kLatest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server = c.server.serve();
    // The site carries the port, and no folder key is given, hence no CWD below.
    const std::string qvk = "[program]\r\nCurrentVersion=1.5\r\ncheckmethod=ftp\r\nprogname=Tarvel\r\n"
                            "AskBeforeCheck=0\r\n[ftp]\r\nsite=127.0.0.1:" + std::to_string(server.port()) +
                            "\r\nversionfile=update.txt\r\n";
    CheckRun run = run_updater(qvk, {});
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, c.caption);
    EXPECT_EQ(run.boxes[0].text, c.text);
    EXPECT_EQ(server.received().find("CWD"), std::string::npos) << "no folder given";
    // Every case logs in with this fixed password.
    EXPECT_NE(server.received().find("PASS updater@tarvel-notifier.invalid\r\n"), std::string::npos);
    EXPECT_FALSE(run.got_left);
  }
}

TEST(MainForm, AnFtpServerThatNeverEndsItsReplyOrSendsTooMuchEndsTheCheckInTheErrorBox) {
  struct Case {
    const char* what;
    ScriptedServer server;
    std::string message;
  };
  // Each greeting piece starts with 220-, a continuation line, so the reply never ends; 2 << 20 is
  // 2 MiB, twice the bound.
  Case cases[] = {
      {"a greeting that never ends", test::endless_greeting("220-" + std::string(100, 'x') + "\r\n"),
       "Bad reply from the server: a reply of more than 65536 bytes"},
      {"a greeting that drips", test::endless_greeting("220-\r\n", std::chrono::milliseconds(200)),
       "426 Timeout: the download did not end within 2 seconds"},
      {"a version file beyond the bound", ftp_serving(std::string(2 << 20, '9')),
       "The file update.txt is larger than 1048576 bytes"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string qvk = "[program]\r\nCurrentVersion=1.5\r\ncheckmethod=ftp\r\nprogname=Tarvel\r\n"
                            "AskBeforeCheck=0\r\n[ftp]\r\nsite=127.0.0.1:" + std::to_string(c.server.port()) +
                            "\r\nversionfile=update.txt\r\n";
    CheckRun run = run_updater(qvk, {}, 1);
    // An FTP failure gives one Error box only, without the could-not-access box that the HTTP
    // failures add.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, "Error");
    EXPECT_EQ(run.boxes[0].text, c.message);
  }
}

TEST(MainForm, TheAboutBoxHasItsSixLines) {
  const std::string text = AboutText();
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits on CRLF; the text after the last one is pushed as the sixth line.
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  ASSERT_EQ(lines.size(), 6u);
  // The last 24 characters of the first line: 13 spaces, then "Version 1.5", which is 11.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 24), std::string(13, ' ') + "Version 1.5");
  EXPECT_EQ(lines[2], std::string(35, '_'));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[5].rfind("More information at http", 0), 0u);
}

}  // namespace
}  // namespace tarvel::updater
