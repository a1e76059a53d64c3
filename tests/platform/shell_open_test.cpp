/*
 * Tests shell_open in two modes. With TARVEL_SHELLOPEN set to stderr, it only prints the address
 * after a marker. Otherwise, outside Windows, it runs the xdg-open it finds on PATH, here a script
 * that records the arguments it got.
 */
#include "tarvel/platform/shell_open.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarvel/platform/files.h"
#include "eventually.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

// Each address, even an empty one, is printed on its own line, and a false result means an empty
// error code.
TEST(ShellOpen, OnStderrTheAddressIsWrittenInsteadOfOpened) {
  test::set_environment("TARVEL_SHELLOPEN", "stderr");
  for (const std::string address : {"http://www.example.org/download.html", "", "http://h/a b?c=\"d\"&e"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shell_open(address));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[shell open] " + address + "\n");
  }
  // Cleared so that later tests in the same process do not print instead of opening.
  test::set_environment("TARVEL_SHELLOPEN", "");
}

#ifndef _WIN32
// The desktop's opener gets the address as one argument, as it is: no shell sees it.
TEST(ShellOpen, XdgOpenGetsTheAddressAsItsOneArgument) {
  const std::string folder = test::native(test::make_scratch_folder("shell"));
  const std::string record = folder + "opened.txt";
  {
    std::ofstream opener(folder + "xdg-open");
    // The script writes the argument count and first argument to a .part file and then renames it,
    // so the test never reads a half-written record.
    opener << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << ".part' && mv '" << record << ".part' '"
           << record << "'\n";
  }
  std::filesystem::permissions(folder + "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  test::set_environment("PATH", folder + ":" + path);
  // The blank and the semicolon would split the address or run touch if a shell parsed it, so the
  // missing bad file shows that none did.
  const std::string address = "http://h/a b;touch " + folder + "bad";
  EXPECT_FALSE(shell_open(address));
  std::string opened;
  EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(record); }));
  std::getline(std::ifstream(record), opened);
  EXPECT_EQ(opened, "1|" + address);
  EXPECT_FALSE(std::filesystem::exists(folder + "bad"));

  // With no xdg-open on PATH the call fails with no_such_file_or_directory.
  test::set_environment("PATH", folder + "none");
  EXPECT_EQ(shell_open("http://h/"), std::errc::no_such_file_or_directory);
  test::set_environment("PATH", path);
}
#endif

}  // namespace
}  // namespace tarvel::platform
