/*
 * Runs `FtpClient::download` against scripted servers on the loopback address, most of them built
 * by `FtpFake`. Each test checks the commands the server received, what was written to the local
 * file, the error code and `error_message()`. The cases cover the normal anonymous binary passive
 * fetch and its variants, server refusals, both timeouts, unreachable and unresolvable hosts,
 * oversized or non-FTP replies, and the file-size bound. `client_for` points a client at a
 * server's port and a scratch file; `local()` reads that file back after `download` returns.
 */
#include "tarvel/platform/ftp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ftp_fake.h"
#include "scripted_server.h"
#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;
using test::endless_greeting;
using test::FtpFake;
using test::ScriptedServer;

class FtpClientTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = test::make_scratch_folder("ftp"); }

  // Fills in everything a download needs except the remote folder. The password is what the client
  // sends after `USER anonymous`, as the expected command lists show.
  FtpClient client_for(const ScriptedServer& server) {
    FtpClient client;
    client.host_name = "127.0.0.1";
    client.port = server.port();
    client.password = "updater@tarvel-notifier.invalid";
    client.host_file_name = "update.txt";
    client.local_file_name = folder_ + "update.got";
    return client;
  }

  // Returns a marker in place of the contents when the file cannot be read, so "no file was left"
  // can be told apart from "an empty file was left".
  std::string local() {
    std::error_code unread;
    std::string contents = read_file(folder_ + "update.got", unread);
    return unread ? "(no file)" : contents;
  }

  std::string folder_;
};

TEST_F(FtpClientTest, FetchesTheFileAnonymouslyInBinaryOverAPassiveConnection) {
  struct Case {
    const char* name;
    FtpFake server;
    std::string folder;
    std::string commands;
  };
  FtpFake lf_only;
  lf_only.eol = "\n";
  lf_only.multi_line_greeting = true;
  FtpFake elsewhere;
  elsewhere.pasv_address = "192,0,2,7";  // the data connection still goes to the control's address
  FtpFake extended;
  extended.offers_epsv = true;
  FtpFake refusing = extended;
  refusing.refuses_epsv = true;
  // The plain command order is `USER`, `PASS`, `TYPE I`, `FEAT`, `PASV`, `RETR`, `QUIT`. A
  // nonempty folder adds `CWD` after the login. A server that lists `EPSV` is sent it in place of
  // `PASV`, and when it refuses, the client falls back to `PASV`.
  const Case cases[] = {
      {"plain", FtpFake{}, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nPASV\r\nRETR update.txt\r\nQUIT\r\n"},
      {"bare line feeds and a multi-line greeting", lf_only, "pub/v",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nCWD pub/v\r\nTYPE I\r\nFEAT\r\nPASV\r\n"
       "RETR update.txt\r\nQUIT\r\n"},
      {"a passive reply naming another host", elsewhere, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nPASV\r\nRETR update.txt\r\nQUIT\r\n"},
      {"extended passive", extended, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nEPSV\r\nRETR update.txt\r\nQUIT\r\n"},
      {"extended passive listed but refused", refusing, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nEPSV\r\nPASV\r\nRETR update.txt\r\n"
       "QUIT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server = c.server.serve();
    FtpClient client = client_for(server);
    client.host_dir_name = c.folder;
    std::vector<std::uint64_t> progress;
    client.on_progress = [&](std::uint64_t received) { progress.push_back(received); };
    EXPECT_FALSE(client.download()) << client.error_message();
    EXPECT_EQ(client.error_message(), "");
    EXPECT_EQ(server.received(), c.commands);
    EXPECT_EQ(local(), "1.10\r\n");
    ASSERT_FALSE(progress.empty());
    // The last progress value is the whole size: `"1.10\r\n"` is 6 bytes.
    EXPECT_EQ(progress.back(), 6u);
    (void)delete_file(folder_ + "update.got");
  }
}

TEST_F(FtpClientTest, ASiteWithAPortConnectsToThatPort) {
  ScriptedServer server = FtpFake{}.serve();
  FtpClient client = client_for(server);
  // The port in the host name wins over the `port` field, which is set to 21 to show it is
  // ignored.
  client.host_name = "127.0.0.1:" + std::to_string(server.port());
  client.port = 21;
  EXPECT_FALSE(client.download()) << client.error_message();
  EXPECT_EQ(local(), "1.10\r\n");
}

TEST_F(FtpClientTest, ARefusalGivesTheServersReplyLineAndLeavesNoLocalFile) {
  struct Case {
    const char* name;
    FtpFake server;
    std::string folder;
    std::string file;
    int code;
    std::string message;
  };
  FtpFake refusing;
  refusing.password_reply = "530 Login incorrect.";
  FtpFake with_nul;  // a NUL would end the text of a message box there
  // The explicit length keeps both NULs; the expected message shows them removed and the text
  // around them kept.
  with_nul.password_reply = std::string("530 Login\0 incorrect.\0", 22);
  const Case cases[] = {
      {"log-in refused", refusing, "", "update.txt", 530, "530 Login incorrect."},
      {"log-in refused with NULs in the reply", with_nul, "", "update.txt", 530, "530 Login incorrect."},
      {"missing folder", FtpFake{}, "old", "update.txt", 550, "550 No such folder."},
      {"missing file", FtpFake{}, "", "gone.txt", 550, "550 gone.txt: No such file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server = c.server.serve();
    FtpClient client = client_for(server);
    client.host_dir_name = c.folder;
    client.host_file_name = c.file;
    const std::error_code error = client.download();
    // A refusal's error is the reply's numeric code in `ftp_client_category`.
    EXPECT_EQ(error, std::error_code(c.code, ftp_client_category()));
    EXPECT_EQ(client.error_message(), c.message);
    EXPECT_EQ(local(), "(no file)");
  }
}

TEST_F(FtpClientTest, NoDataForTheTimeOutAbandonsTheDownloadWith426) {
  FtpFake stalling;
  // The server pauses 4 s, longer than the 1 s no-data bound, so the bound ends the download
  // first; the limit of 3 s on its length proves it did not wait out the stall.
  stalling.stall = 4s;
  ScriptedServer server = stalling.serve();
  FtpClient client = client_for(server);
  client.timeout_seconds = 1;
  int idle_rounds = 0;
  // The idle callback runs repeatedly while the client waits for data; more than ten rounds show
  // that it keeps being called during the wait.
  client.on_idle = [&] { ++idle_rounds; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.download(), FtpClientError::timed_out);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(client.error_message(), "426 Timeout");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 3s);
  EXPECT_GT(idle_rounds, 10);
  EXPECT_EQ(local(), "1");  // as the failed download left it
}

TEST_F(FtpClientTest, AServerThatCannotBeReachedIsReported) {
  FtpClient client;
  client.host_name = "127.0.0.1";
  client.port = test::closed_port();
  client.host_file_name = "update.txt";
  client.local_file_name = folder_ + "update.got";
  // Only a nonzero error is required here, since the system's reason for the refused connection
  // follows the prefix in the message.
  EXPECT_TRUE(client.download());
  EXPECT_EQ(client.error_message().rfind("Connect to 127.0.0.1: ", 0), 0u) << client.error_message();

  client.host_name = std::string(70, 'a') + ".invalid";  // fails in the resolver, never queried
  EXPECT_EQ(client.download(), FtpClientError::host_not_found);
  // A long host name is quoted by its first 64 characters followed by "...".
  EXPECT_EQ(client.error_message(), "Host not found: " + client.host_name.substr(0, 64) + "...");
  EXPECT_EQ(local(), "(no file)");
}

TEST_F(FtpClientTest, AReplyThatNeverEndsIsABadReplyOnceItOutgrowsItsBounds) {
  const struct {
    std::string line;
    const char* message;
  } cases[] = {
      {"220-" + std::string(200, 'x') + "\r\n", "Bad reply from the server: a reply of more than 65536 bytes"},
      {"220-\r\n", "Bad reply from the server: a reply of more than 1000 lines"},
      {"220-" + std::string(200, 'x'), "Bad reply from the server: a reply of more than 65536 bytes"},  // no line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedServer server = endless_greeting(c.line);
    FtpClient client = client_for(server);
    EXPECT_EQ(client.download(), FtpClientError::bad_reply);
    EXPECT_EQ(client.error_message(), c.message);
    EXPECT_EQ(local(), "(no file)");
  }
}

TEST_F(FtpClientTest, AReplyThatIsNoFtpIsQuotedByItsFirst64Characters) {
  const std::string banner = "SSH-2.0-" + std::string(200, 'x');
  ScriptedServer server([&banner](test::Conversation& client) { client.write(banner + "\r\n"); });
  FtpClient client = client_for(server);
  EXPECT_EQ(client.download(), FtpClientError::bad_reply);
  // A banner that is not an FTP reply is quoted like a long host name: its first 64 characters,
  // then "...".
  EXPECT_EQ(client.error_message(), "Bad reply from the server: " + banner.substr(0, 64) + "...");
}

TEST_F(FtpClientTest, ADripThatNeverEndsMeetsTheBoundOnTheWholeDownload) {
  // Every 100 ms a new continuation line arrives, so the no-data bound is never met.
  ScriptedServer server = endless_greeting("220-Welcome\r\n", 100ms);
  FtpClient client = client_for(server);
  // The no-data bound is longer than the whole one, so that a loaded machine's pause between two
  // drops cannot end the download by the other bound first.
  client.timeout_seconds = 3;
  // The total bound of 2 s ends the download, and its message names that number of seconds.
  client.total_timeout_seconds = 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.download(), FtpClientError::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(client.error_message(), "426 Timeout: the download did not end within 2 seconds");
}

TEST_F(FtpClientTest, AFileLargerThanTheBoundFailsAndNothingPastTheBoundIsWritten) {
  // The bound is 10000: exactly 10000 bytes succeeds, while one byte more, or far more, fails.
  for (std::size_t size : {10000u, 10001u, 300000u}) {
    SCOPED_TRACE(size);
    FtpFake big;
    big.contents = std::string(size, '5');
    ScriptedServer server = big.serve();
    FtpClient client = client_for(server);
    client.max_file_size = 10000;
    const std::error_code result = client.download();
    if (size == 10000) {
      EXPECT_FALSE(result) << client.error_message();
      EXPECT_EQ(local(), big.contents);
    } else {
      EXPECT_EQ(result, FtpClientError::too_large);
      EXPECT_EQ(client.error_message(), "The file update.txt is larger than 10000 bytes");
      // A failed download may leave a partial file, but never more than the bound.
      EXPECT_LE(local().size(), 10000u);
    }
  }
}

}  // namespace
}  // namespace tarvel::platform
