/*
 * Checks how the settings file is read and written, and when downloads are offered.
 * ReadSettingsFile fills any missing or unreadable key with its default. WriteSettingsFile writes
 * every key under [Config] with CRLF line ends. DownloadsAvailable depends on the settings given
 * to ReplaceSettings and on a program file in the plugin folder given to SetFolders.
 */
#include "plugin/settings/settings.h"

#include <fstream>

#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

using testing::MissingKeySettings;

void write_native(const std::string& windows_path, const std::string& text) {
  // Binary mode keeps the CRLF line ends exactly as given, and the Windows-style path is turned
  // into one for the machine that runs the test.
  std::ofstream(test::native(windows_path), std::ios::binary) << text;
}

TEST(SettingsFile, MissingKeysTakeTheirDefaults) {
  const std::string folder = test::make_scratch_folder("settings");
  write_native(folder + "Tarvel.ini", "[Config]\r\nMediaPath=Z:\\music\\\r\nServerPort=8080\r\n");
  const TSettingsValues values = ReadSettingsFile(folder + "Tarvel.ini");
  EXPECT_EQ(values.MediaPath, "Z:\\music\\");
  EXPECT_EQ(values.ServerPort, 8080);
  // LatestCount and every key below it were absent from the file, so each holds its default.
  EXPECT_EQ(values.LatestCount, 20);
  EXPECT_EQ(values.Username, "username");
  EXPECT_EQ(values.Password, "vintrale");
  EXPECT_EQ(values.Font, "Arial, Helvetica, sans-serif");
  EXPECT_EQ(values.VLinkColour, "#0080FF");
  EXPECT_EQ(values.DaisyPort, 80);
  EXPECT_FALSE(values.EnableDownloads);
}

TEST(SettingsFile, NumbersInDecimalOrHexadecimalAndNonNumbersAsDefaults) {
  const struct {
    const char* line;
    // A pointer to member lets one loop check fields that belong to different keys.
    std::int32_t TSettingsValues::*field;
    std::int32_t expected;
  } cases[] = {
      {"MaxRandom=0x10", &TSettingsValues::MaxRandom, 16},
      {"MaxRandom=seven", &TSettingsValues::MaxRandom, 10},
      {"DaisyPort=0x1F90", &TSettingsValues::DaisyPort, 8080},
      {"DaisyPort=", &TSettingsValues::DaisyPort, 80},
      {"ServerPort=eighty", &TSettingsValues::ServerPort, 80},
      {"ServerPort=81x", &TSettingsValues::ServerPort, 80},
      {"LatestCount=many", &TSettingsValues::LatestCount, 20},
      {"LatestCount=-3", &TSettingsValues::LatestCount, -3},
  };
  const std::string folder = test::make_scratch_folder("settings");
  // Each case rewrites the file with a single key, so all other keys fall back to their defaults.
  // A 0x prefix is read as hexadecimal, and trailing text such as "81x" drops the whole value to
  // its default, while a negative number is kept.
  for (const auto& c : cases) {
    write_native(folder + "Tarvel.ini", std::string("[Config]\r\n") + c.line + "\r\n");
    EXPECT_EQ(ReadSettingsFile(folder + "Tarvel.ini").*c.field, c.expected) << c.line;
  }
}

TEST(SettingsFile, BooleansAreAnyIntegerButZero) {
  const struct {
    const char* value;
    bool expected;
  } cases[] = {{"1", true}, {"0", false}, {"2", true}, {"-1", true}, {"yes", false}, {"", false}};
  const std::string folder = test::make_scratch_folder("settings");
  for (const auto& c : cases) {
    write_native(folder + "Tarvel.ini",
                 std::string("[Config]\r\nEnableDownloads=") + c.value + "\r\nEnableDaisy=" + c.value + "\r\n");
    const TSettingsValues values = ReadSettingsFile(folder + "Tarvel.ini");
    // Any integer other than zero reads as true; text that is not a number, or an empty value,
    // reads as false.
    EXPECT_EQ(values.EnableDownloads, c.expected) << c.value;
    EXPECT_EQ(values.EnableDaisy, c.expected) << c.value;
  }
}

TEST(SettingsFile, IsWrittenInTheTablesOrderAndReadsBack) {
  const std::string folder = test::make_scratch_folder("settings");
  TSettingsValues values = MissingKeySettings();
  // Empty strings are written as "Username=" and "Password=", and they read back empty rather than
  // as the defaults.
  values.Username = "";
  values.Password = "";
  values.EnableDownloads = true;
  WriteSettingsFile(folder + "Tarvel.ini", values);
  std::error_code error;
  const std::string text = platform::read_file(folder + "Tarvel.ini", error);
  ASSERT_FALSE(error) << error.message();
  // The expected text fixes the order of the keys and the CRLF ends, with booleans written as 1
  // and 0.
  EXPECT_EQ(text,
            "[Config]\r\nMediaPath=c:\\My Music\\\r\nServerPort=80\r\nLatestCount=20\r\nEnableDownloads=1\r\n"
            "Font=Arial, Helvetica, sans-serif\r\nMaxRandom=10\r\nBGColour=#FFFFFF\r\nTextColour=#000000\r\n"
            "LinkColour=#0000FF\r\nVLinkColour=#0080FF\r\nUsername=\r\nPassword=\r\nEnableDaisy=0\r\n"
            "DaisyHost=\r\nDaisyPort=80\r\n");
  const TSettingsValues back = ReadSettingsFile(folder + "Tarvel.ini");
  EXPECT_EQ(back.Username, "");
  EXPECT_EQ(back.Password, "");
  EXPECT_TRUE(back.EnableDownloads);
  EXPECT_EQ(back.MediaPath, values.MediaPath);
}

TEST(DownloadsAvailable, NeedsTheSettingAndTheArchiverProgram) {
  const std::string winamp = test::make_scratch_folder("winamp");
  const std::string plugin = winamp + "Plugins\\Tarvel\\";
  // create_directory returns an error code, which is false on success.
  ASSERT_FALSE(platform::create_directory(winamp + "Plugins\\"));
  ASSERT_FALSE(platform::create_directory(plugin));
  SetFolders(winamp, plugin);
  TSettingsValues values = MissingKeySettings();
  const struct {
    bool enabled;
    bool program_present;
    bool expected;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    values.EnableDownloads = c.enabled;
    ReplaceSettings(values);
    // Each case puts the program file in place or deletes it before asking; its content is just
    // two bytes.
    if (c.program_present) write_native(plugin + "Kofter.exe", "MZ");
    else (void)platform::delete_file(plugin + "Kofter.exe");
    EXPECT_EQ(DownloadsAvailable(), c.expected) << c.enabled << c.program_present;
  }
  // Restores the settings read at load time, so that later tests do not see these.
  ReplaceSettings(LoadTimeSettings());
}

}  // namespace
}  // namespace tarvel::plugin
