/*
 * Tests ReadUpdateConfig, which reads a settings file with the sections Program, FTP and http into
 * an UpdateConfig. Key names match without regard to case. An absent key takes its default, while
 * a key that is present but empty counts as given. The helper read_text writes the text to a
 * scratch file and reads it back.
 */
#include "updater/update_config.h"

#include <gtest/gtest.h>

#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::updater {
namespace {

UpdateConfig read_text(const std::string& text) {
  // The written file is always named update.qvk. The result of the write is ignored, since a
  // failed write shows up as wrong values anyway.
  const std::string path = test::make_scratch_folder("qvk") + "update.qvk";
  (void)platform::write_file_replacing(path, text);
  return ReadUpdateConfig(path);
}

TEST(UpdateConfig, ReadsEveryKeyWithoutRegardToCase) {
  const UpdateConfig config = read_text(
      "[Program]\r\ncurrentversion=1.5\r\nCHECKMETHOD=ftp\r\nProgUrl=http://tarvel.example/dl\r\n"
      "progname=Tarvel\r\naskbeforecheck=0\r\n[FTP]\r\nSite=ftp.example.org:2121\r\ndir=pub/v\r\n"
      "versionfile=update.txt\r\n[http]\r\nURL=http://tarvel.example/update.txt\r\n");
  EXPECT_EQ(config.CurrentVersion, "1.5");
  EXPECT_EQ(config.site, "ftp.example.org:2121");
  EXPECT_EQ(config.dir, "pub/v");
  EXPECT_EQ(config.versionfile, "update.txt");
  EXPECT_EQ(config.url, "http://tarvel.example/update.txt");
  // Any check method other than http, ftp here, leaves UseHttp false.
  EXPECT_FALSE(config.UseHttp);
  EXPECT_EQ(config.progurl, "http://tarvel.example/dl");
  EXPECT_EQ(config.progname, "Tarvel");
  EXPECT_FALSE(config.AskBeforeCheck);
}

TEST(UpdateConfig, MissingKeysTakeTheirDefaultsAndEmptyValuesStayEmpty) {
  UpdateConfig config = read_text("[program]\r\n");
  EXPECT_EQ(config.CurrentVersion, "");
  // Both flags default to true only when their keys are absent.
  EXPECT_TRUE(config.UseHttp);
  EXPECT_TRUE(config.AskBeforeCheck);
  config = read_text("[program]\r\ncheckmethod=\r\nprogname=\r\n");
  EXPECT_FALSE(config.UseHttp) << "present and empty: not http";
  EXPECT_EQ(config.progname, "");
}

TEST(UpdateConfig, TheCheckMethodAndTheQuestionByTheirValues) {
  struct Case {
    std::string line;
    bool use_http;
    bool ask;
  };
  // The check method is compared to http without regard to case, so https is not http.
  // AskBeforeCheck is false only when its value reads as the integer zero, hexadecimal 0x0 and
  // 0X00 included; false, no, 2, -1 and 0x10 all keep it true.
  for (const Case& c : {Case{"checkmethod=HTTP", true, true}, Case{"checkmethod=Http", true, true},
                        Case{"checkmethod=ftp", false, true}, Case{"checkmethod=https", false, true},
                        Case{"AskBeforeCheck=0", true, false}, Case{"AskBeforeCheck=0x0", true, false},
                        Case{"AskBeforeCheck=0X00", true, false}, Case{"AskBeforeCheck=false", true, true},
                        Case{"AskBeforeCheck=no", true, true}, Case{"AskBeforeCheck=2", true, true},
                        Case{"AskBeforeCheck=-1", true, true}, Case{"AskBeforeCheck=0x10", true, true}}) {
    const UpdateConfig config = read_text("[program]\r\n" + c.line + "\r\n");
    EXPECT_EQ(config.UseHttp, c.use_http) << c.line;
    EXPECT_EQ(config.AskBeforeCheck, c.ask) << c.line;
  }
}

TEST(UpdateConfig, AValueIsCutAfter1023Characters) {
  const std::string long_url = "http://h/" + std::string(2000, 'x');
  const UpdateConfig config = read_text("[http]\r\nurl=" + long_url + "\r\n");
  // The 2009-character value keeps only its first 1023 characters.
  EXPECT_EQ(config.url, long_url.substr(0, 1023));
}

TEST(UpdateConfig, AMissingFileHasNoKeys) {
  // The folder is never written to, so the file is missing and every key takes its default.
  const UpdateConfig config = ReadUpdateConfig(test::make_scratch_folder("qvk") + "update.qvk");
  EXPECT_EQ(config.url, "");
  EXPECT_TRUE(config.UseHttp);
}

}  // namespace
}  // namespace tarvel::updater
