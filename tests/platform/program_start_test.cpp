#include "tarvel/platform/program_start.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"
#include "eventually.h"
#include "test_support.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;

bool ends_within(StartedProgram& program, std::chrono::seconds bound) {
  return test::eventually([&program] { return program.ended(); }, bound);
}

class ShellOpenProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = test::make_scratch_folder("start");
    // The program lies in a folder whose name holds blanks, as the player's own folder often does.
    std::filesystem::create_directories(test::native(folder + "Program Files\\"));
    program = folder + "Program Files\\" + std::filesystem::path(TARVEL_COMMAND_LINE_PROBE).filename().string();
    std::filesystem::copy_file(TARVEL_COMMAND_LINE_PROBE, test::native(program));
    output = folder + "line.txt";
    hold = folder + "hold";
    test::set_environment("TARVEL_PROBE_OUTPUT", output);
    test::set_environment("TARVEL_PROBE_HOLD", hold);
  }

  // The command line that the started probe read.
  std::string LineOf(const std::string& parameters) {
    (void)delete_file(output);
    StartedProgram started;
    EXPECT_EQ(shell_open_program(program, parameters, started), std::error_code()) << parameters;
    EXPECT_NE(started.process_id(), 0u);
    EXPECT_TRUE(ends_within(started, 60s)) << parameters;
    std::error_code unread;
    std::string line = read_file(output, unread);
    EXPECT_FALSE(unread) << parameters;
    return line;
  }

  std::string folder, program, output, hold;
};

TEST_F(ShellOpenProgramTest, TheProgramReadsTheParameterTextExactlyAsItWasGiven) {
  const char* const cases[] = {
      "zipname=\"Best Of\" output=\"Z:\\Program Files\\Winamp\\Plugins\\Tarvel\\temporary\\\" "
      "zipfolder=\"Z:\\Music\\Best Of\\\" recursive=1",
      "plain",
      "  two  blanks  ",
      "\"\"",
      "a\"b c\"d",
      "tab\there",
  };
  for (const char* parameters : cases) {
    // The program's own path first, in double quotes as Windows writes it, then the text as it stands.
    EXPECT_EQ(LineOf(parameters), "\"" + program + "\" " + parameters) << parameters;
  }
}

TEST_F(ShellOpenProgramTest, TheStartedProcessCanBeWatchedUntilItEnds) {
  (void)write_file_replacing(hold, "");
  StartedProgram started;
  ASSERT_EQ(shell_open_program(program, "x", started), std::error_code());
  ASSERT_TRUE(test::eventually([this] { return file_exists(output); }, 60s)) << "the program runs";
  // It holds on while the hold file is there: the wait proves that no end is reported meanwhile.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(started.ended());
  (void)delete_file(hold);
  EXPECT_TRUE(ends_within(started, 60s));
  EXPECT_TRUE(started.ended()) << "stays ended";
}

TEST_F(ShellOpenProgramTest, AProgramThatIsNotThereIsNotStarted) {
  StartedProgram started;
  EXPECT_EQ(shell_open_program(folder + "missing.exe", "x", started), SystemError::file_not_found);
  EXPECT_EQ(started.process_id(), 0u);
  EXPECT_FALSE(started.ended());
}

TEST_F(ShellOpenProgramTest, TheStartedProgramHoldsNoSocketOfTheStarter) {
  namespace asio = boost::asio;
  asio::io_context io;
  const asio::ip::tcp::endpoint any_port(asio::ip::make_address("127.0.0.1"), 0);
  auto listener = std::make_unique<asio::ip::tcp::acceptor>(io, any_port);
  const asio::ip::tcp::endpoint taken = listener->local_endpoint();
  (void)write_file_replacing(hold, "");
  StartedProgram started;
  ASSERT_EQ(shell_open_program(program, "x", started), std::error_code());
  listener.reset();
  // The port is free again only when the running program did not take the listener along.
  asio::ip::tcp::acceptor again(io);
  again.open(taken.protocol());
  boost::system::error_code error;
  again.bind(taken, error);
  EXPECT_FALSE(error) << error.message();
  (void)delete_file(hold);
  EXPECT_TRUE(ends_within(started, 60s));
}

TEST_F(ShellOpenProgramTest, TheStartedProcessCanBeEndedAtOnce) {
  (void)write_file_replacing(hold, "");
  StartedProgram started;
  ASSERT_EQ(shell_open_program(program, "x", started), std::error_code());
  EXPECT_FALSE(started.ended());
  EXPECT_TRUE(started.end(30s));
  EXPECT_TRUE(started.ended());
#ifndef _WIN32
  EXPECT_NE(kill(static_cast<pid_t>(started.process_id()), 0), 0) << "reaped, no zombie left";
#endif
  EXPECT_TRUE(started.end(30s)) << "ended already";
  StartedProgram none;
  EXPECT_FALSE(none.end(1s));
  (void)delete_file(hold);
}

#ifndef _WIN32
// The process's state letter ("Z" once it has ended unreaped), or 0 once it is gone (reaped).
char StateOf(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  // "pid (name) state ...": the name may hold blanks and parentheses, so read after the last ")".
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// The host blocks the stop signals in its threads, for the one thread that takes them.
TEST_F(ShellOpenProgramTest, AProgramStartedWhereSigtermIsBlockedStillEndsByIt) {
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
  (void)write_file_replacing(hold, "");
  StartedProgram started;
  const std::error_code failed = shell_open_program(program, "x", started);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_EQ(failed, std::error_code());
  kill(static_cast<pid_t>(started.process_id()), SIGTERM);
  EXPECT_TRUE(ends_within(started, 30s));
  (void)delete_file(hold);
}

TEST_F(ShellOpenProgramTest, AProgramLetGoOfWhileItRunsIsReapedWhenItEnds) {
  (void)write_file_replacing(hold, "");
  std::vector<std::uint32_t> children;
  for (int i = 0; i < 3; ++i) {
    StartedProgram started;
    ASSERT_EQ(shell_open_program(program, "x", started), std::error_code());
    children.push_back(started.process_id());
  }
  for (std::uint32_t pid : children) EXPECT_NE(StateOf(pid), 0) << "still runs when let go of";
  (void)delete_file(hold);
  auto ended = [&](bool reaped) {
    for (std::uint32_t pid : children)
      if (reaped ? StateOf(pid) != 0 : StateOf(pid) != 0 && StateOf(pid) != 'Z') return false;
    return true;
  };
  ASSERT_TRUE(test::eventually([&] { return ended(false); }, 60s)) << "the programs end";
  EXPECT_TRUE(test::eventually([&] { return ended(true); }, 5s)) << "no zombie stays";
}
#endif


}  // namespace
}  // namespace tarvel::platform
