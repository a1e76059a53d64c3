#include "plugin/pages/album_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixtures and their helpers

class AlbumPageTest : public PlayerPagesTest {
 protected:
  void EnableDownloads() {
    TSettingsValues values = Settings();
    values.EnableDownloads = true;
    ReplaceSettings(values);
    WriteFile(folder + "Kofter.exe", "");
  }

  // The page, with the files' lines sorted, since the folder walk keeps the file system's order.
  static std::string WithSortedFiles(std::string page) {
    const std::size_t start = page.find("<pre>");
    const std::size_t end = page.find("</pre>");
    if (start == std::string::npos || end == std::string::npos) return page;
    std::vector<std::string> lines;
    const std::string block = page.substr(start + 5, end - start - 5);
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t br = block.find("<br>", at);
      lines.push_back(block.substr(at, br + 4 - at));
      at = br + 4;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line;
    return page.substr(0, start + 5) + sorted + page.substr(end);
  }

  const std::string queen_files =
      "<BR>Viewing <STRONG>Queen</STRONG><br><br><pre>01 One.mp3<br>CD1\\02 Intro.mp3<br>Queen.m3u<br>"
      "Rock &amp; Roll.txt<br></pre><br>";
};

TEST_F(AlbumPageTest, TheFilesOfTheAlbumFolderWithTheEstimateAndTheZipLink) {
  EnableDownloads();
  Browser admin = NewBrowser(port);
  EXPECT_EQ(WithSortedFiles(admin.Get("/a?v=2").body),
            Menu(admin) + queen_files + "<strong>Zip Estimate 1.50 MB</strong><br>" +
                "<BR><b><a href=\"/a?zip=2\" target=\"_blank\">Zip and download Queen</a>" + kFooter + kClosingTags);

  const std::string latest = std::to_string(LatestIndexOf("Queen.m3u"));
  EXPECT_EQ(WithSortedFiles(admin.Get("/a?vl=" + latest).body),
            Menu(admin) + queen_files + "<strong>Zip Estimate 1.50 MB</strong><br>" + "<BR><b><a href=\"/a?zipl=" +
                latest + "\" target=\"_blank\">Zip and download Queen</a>" + kFooter + kClosingTags);

  // No number: the first entry. The album name is cut at ".m3u" and escaped.
  EXPECT_EQ(admin.Get("/a?v=abc").body,
            Menu(admin) + "<BR>Viewing <STRONG>Abba</STRONG><br><br><pre>Abba.m3u<br></pre><br>" +
                "<strong>Zip Estimate 0.00 MB</strong><br><BR><b><a href=\"/a?zip=0\" target=\"_blank\">Zip and "
                "download Abba</a>" + kFooter + kClosingTags);
  EXPECT_NE(admin.Get("/a?v=1").body.find("Viewing <STRONG>Best.Of</STRONG>"), std::string::npos);
  EXPECT_NE(admin.Get("/a?v=3").body.find("Viewing <STRONG>R&amp;B</STRONG>"), std::string::npos);

  // Outside the list: the menu alone.
  for (const char* target : {"/a?v=4", "/a?v=999", "/a?v=-1", "/a?vl=4"})
    EXPECT_EQ(admin.Get(target).body, Menu(admin) + kFooter + kClosingTags) << target;
}

TEST_F(AlbumPageTest, UsersSeeItGuestsAreRefusedAndDisabledDownloadsAreSaid) {
  ReplaceUsers(kUsers);
  Browser user = LoggedIn("bob", "pw");
  const std::string disabled = "Downloads have been disabled by the <em><b>Tarvel</b></em> admin.<br>";
  EXPECT_EQ(WithSortedFiles(user.Get("/a?v=2").body), Menu(user) + queen_files + disabled + kFooter + kClosingTags);

  // Enabled, but the archiver is missing.
  TSettingsValues values = Settings();
  values.EnableDownloads = true;
  ReplaceSettings(values);
  EXPECT_EQ(WithSortedFiles(user.Get("/a?v=2").body), Menu(user) + queen_files + disabled + kFooter + kClosingTags);

  Browser guest = NewBrowser(port);
  guest.Get("/");
  EXPECT_EQ(guest.Get("/a?v=2").body, Menu(guest) + kUnauthorised + kFooter + kClosingTags);
  EXPECT_EQ(guest.Get("/a?vl=0").body, Menu(guest) + kUnauthorised + kFooter + kClosingTags);
}

TEST_F(AlbumPageTest, AnAlbumFolderThatIsGoneShowsNoFiles) {
  EnableDownloads();
  std::filesystem::remove_all(test::native(media + "Queen\\"));
  Browser admin = NewBrowser(port);
  EXPECT_EQ(admin.Get("/a?v=2").body,
            Menu(admin) + "<BR>Viewing <STRONG>Queen</STRONG><br><br><pre></pre><br>" +
                "<strong>Zip Estimate 0.00 MB</strong><br><BR><b><a href=\"/a?zip=2\" target=\"_blank\">Zip and "
                "download Queen</a>" + kFooter + kClosingTags);
}

}  // namespace
}  // namespace tarvel::plugin
