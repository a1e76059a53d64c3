#include "tarvel/platform/ftp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scripted_server.h"
#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;
using test::Conversation;
using test::ScriptedServer;

// How the fake server answers; every reply it sends ends in the chosen line end.
struct Server {
  std::string eol = "\r\n";
  bool multi_line_greeting = false;
  bool offers_epsv = false;
  std::string pasv_address = "127,0,0,1";  // what the PASV reply names
  std::string password_reply = "230 Logged in.";
  std::string file = "update.txt";        // the only file it has
  std::string contents = "1.10\r\n";
  std::chrono::milliseconds stall{0};     // after the first byte of data, nothing for so long
};

// The fake's side of the exchange; the commands it got are in ScriptedServer::received().
void play(const Server& s, Conversation& client) {
  auto reply = [&](const std::string& text) { client.write(text + s.eol); };
  if (s.multi_line_greeting)
    reply("220-Welcome\r\n220-to the version\n220 server.");
  else
    reply("220 Ready.");
  unsigned short data_port = 0;
  for (;;) {
    std::string line = client.read_until("\r\n");
    if (line.empty()) return;
    line.resize(line.size() - 2);
    const std::string verb = line.substr(0, line.find(' '));
    const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (verb == "USER") {
      reply("331 Password, please.");
    } else if (verb == "PASS") {
      reply(s.password_reply);
      if (s.password_reply[0] != '2') return;
    } else if (verb == "CWD") {
      reply(argument == "pub/v" ? "250 Done." : "550 No such folder.");
    } else if (verb == "TYPE") {
      reply("200 Type set to " + argument + ".");
    } else if (verb == "FEAT") {
      reply(s.offers_epsv ? "211-Features:" + s.eol + " EPSV" + s.eol + " SIZE" + s.eol + "211 End" : "211 End");
    } else if (verb == "EPSV" || verb == "PASV") {
      data_port = client.listen_data();
      if (verb == "EPSV")
        reply("229 Extended passive (|||" + std::to_string(data_port) + "|)");
      else
        reply("227 Passive (" + s.pasv_address + "," + std::to_string(data_port / 256) + "," +
              std::to_string(data_port % 256) + ")");
    } else if (verb == "RETR") {
      auto data = client.accept_data();
      if (argument != s.file) {
        reply("550 " + argument + ": No such file.");
        continue;
      }
      reply("150 Opening BINARY connection.");
      if (data) {
        data->write(s.contents.substr(0, 1));
        if (s.stall.count()) client.pause(s.stall);
        data->write(s.contents.substr(1));
      }
      data.reset();
      reply("226 Transfer complete.");
    } else if (verb == "QUIT") {
      reply("221 Bye.");
      return;
    } else {
      reply("502 Not implemented.");
    }
  }
}

class FtpClientTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = test::make_scratch_folder("ftp"); }

  FtpClient client_for(const ScriptedServer& server) {
    FtpClient client;
    client.host_name = "127.0.0.1";
    client.port = server.port();
    client.password = "updater@tarvel-notifier.invalid";
    client.host_file_name = "update.txt";
    client.local_file_name = folder_ + "update.got";
    return client;
  }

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
    Server server;
    std::string folder;
    std::string commands;
  };
  Server lf_only;
  lf_only.eol = "\n";
  lf_only.multi_line_greeting = true;
  Server elsewhere;
  elsewhere.pasv_address = "192,0,2,7";  // the data connection still goes to the control's address
  Server extended;
  extended.offers_epsv = true;
  const Case cases[] = {
      {"plain", Server{}, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nPASV\r\nRETR update.txt\r\nQUIT\r\n"},
      {"bare line feeds and a multi-line greeting", lf_only, "pub/v",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nCWD pub/v\r\nTYPE I\r\nFEAT\r\nPASV\r\n"
       "RETR update.txt\r\nQUIT\r\n"},
      {"a passive reply naming another host", elsewhere, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nPASV\r\nRETR update.txt\r\nQUIT\r\n"},
      {"extended passive", extended, "",
       "USER anonymous\r\nPASS updater@tarvel-notifier.invalid\r\nTYPE I\r\nFEAT\r\nEPSV\r\nRETR update.txt\r\nQUIT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&c](Conversation& client) { play(c.server, client); });
    FtpClient client = client_for(server);
    client.host_dir_name = c.folder;
    std::vector<std::uint64_t> progress;
    client.on_progress = [&](std::uint64_t received) { progress.push_back(received); };
    EXPECT_FALSE(client.download()) << client.error_message();
    EXPECT_EQ(client.error_message(), "");
    EXPECT_EQ(server.received(), c.commands);
    EXPECT_EQ(local(), "1.10\r\n");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 6u);
    delete_file(folder_ + "update.got");
  }
}

TEST_F(FtpClientTest, ASiteWithAPortConnectsToThatPort) {
  ScriptedServer server([](Conversation& client) { play(Server{}, client); });
  FtpClient client = client_for(server);
  client.host_name = "127.0.0.1:" + std::to_string(server.port());
  client.port = 21;
  EXPECT_FALSE(client.download()) << client.error_message();
  EXPECT_EQ(local(), "1.10\r\n");
}

TEST_F(FtpClientTest, ARefusalGivesTheServersReplyLineAndLeavesNoLocalFile) {
  struct Case {
    const char* name;
    Server server;
    std::string folder;
    std::string file;
    int code;
    std::string message;
  };
  Server refusing;
  refusing.password_reply = "530 Login incorrect.";
  const Case cases[] = {
      {"log-in refused", refusing, "", "update.txt", 530, "530 Login incorrect."},
      {"missing folder", Server{}, "old", "update.txt", 550, "550 No such folder."},
      {"missing file", Server{}, "", "gone.txt", 550, "550 gone.txt: No such file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&c](Conversation& client) { play(c.server, client); });
    FtpClient client = client_for(server);
    client.host_dir_name = c.folder;
    client.host_file_name = c.file;
    const std::error_code error = client.download();
    EXPECT_EQ(error, std::error_code(c.code, ftp_client_category()));
    EXPECT_EQ(client.error_message(), c.message);
    EXPECT_EQ(local(), "(no file)");
  }
}

TEST_F(FtpClientTest, NoDataForTheTimeOutAbandonsTheDownloadWith426) {
  Server stalling;
  stalling.stall = 4s;
  ScriptedServer server([&stalling](Conversation& client) { play(stalling, client); });
  FtpClient client = client_for(server);
  client.timeout_seconds = 1;
  int idle_rounds = 0;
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
  EXPECT_TRUE(client.download());
  EXPECT_EQ(client.error_message().rfind("Connect to 127.0.0.1: ", 0), 0u) << client.error_message();

  client.host_name = std::string(70, 'a') + ".invalid";  // fails in the resolver, never queried
  EXPECT_EQ(client.download(), FtpClientError::host_not_found);
  EXPECT_EQ(client.error_message(), "Host not found: " + client.host_name);
  EXPECT_EQ(local(), "(no file)");
}

// A greeting of continuation lines that never ends, each line the given one (at most 256 MiB).
ScriptedServer endless_greeting(const std::string& line, std::chrono::milliseconds between = 0ms) {
  return ScriptedServer([line, between](Conversation& client) {
    for (std::size_t sent = 0; sent < (256u << 20) && client.write(line); sent += line.size()) client.pause(between);
  });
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

TEST_F(FtpClientTest, ADripThatNeverEndsMeetsTheBoundOnTheWholeDownload) {
  ScriptedServer server = endless_greeting("220-Welcome\r\n", 100ms);
  FtpClient client = client_for(server);
  client.timeout_seconds = 1;
  client.total_timeout_seconds = 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.download(), FtpClientError::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(client.error_message(), "426 Timeout: the download did not end within 2 seconds");
}

TEST_F(FtpClientTest, AFileLargerThanTheBoundFailsAndNothingPastTheBoundIsWritten) {
  for (std::size_t size : {10000u, 10001u, 300000u}) {
    SCOPED_TRACE(size);
    Server big;
    big.contents = std::string(size, '5');
    ScriptedServer server([&big](Conversation& client) { play(big, client); });
    FtpClient client = client_for(server);
    client.max_file_size = 10000;
    const std::error_code result = client.download();
    if (size == 10000) {
      EXPECT_FALSE(result) << client.error_message();
      EXPECT_EQ(local(), big.contents);
    } else {
      EXPECT_EQ(result, FtpClientError::too_large);
      EXPECT_EQ(client.error_message(), "The file update.txt is larger than 10000 bytes");
      EXPECT_LE(local().size(), 10000u);
    }
  }
}

}  // namespace
}  // namespace tarvel::platform
