/*
 * Drives the album page through a browser against the player fixture's server. Each request names
 * an entry of FileList (v) or LatestList (vl), and the page lists the files under that entry's
 * folder. After the files comes either the size estimate with a zip link or a note that downloads
 * are off. Admins and logged-in users see the page, guests get the refusal, and an index outside
 * the list leaves the menu alone.
 */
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
  // The zip link needs both the setting and an archiver file in the fixture folder; the second
  // test shows the note when either one is missing.
  void EnableDownloads() {
    TSettingsValues values = Settings();
    values.EnableDownloads = true;
    ReplaceSettings(values);
    WriteFile(folder + "Kofter.exe", "");
  }

  // The page, with the files' lines sorted, since the folder walk keeps the file system's order.
  static std::string WithSortedFiles(std::string page) {
    // Only the block between the first <pre> and </pre> is reordered. 5 is the length of "<pre>",
    // and each line keeps its trailing <br> so the pieces join back unchanged.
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

  static std::string Files(const std::string& album, const std::string& files) {
    return Fragment("album_files", {{"ALBUM", album}, {"FILES", files}});
  }
  // The estimate and the link that starts the zip job of entry index of FileList, or of LatestList
  // when list is "l".
  static std::string Zip(const std::string& size, const std::string& list, const std::string& index,
                         const std::string& album) {
    return Fragment("album_zip", {{"SIZE", size}, {"LIST", list}, {"INDEX", index}, {"ALBUM", album}});
  }

  // The lines are in sorted byte order, with the subfolder's file given by its relative path and
  // the ampersand escaped as the page prints it.
  const std::string queen_files =
      Files("Queen", "01 One.mp3<br>CD1\\02 Intro.mp3<br>Queen.m3u<br>Rock &amp; Roll.txt<br>");
};

// Besides the valid entries, negative, too-large and past-the-end indices in either list are
// tried, and each drops both the files and the zip part.
TEST_F(AlbumPageTest, TheFilesOfTheAlbumFolderWithTheEstimateAndTheZipLink) {
  EnableDownloads();
  Browser admin = NewBrowser(port);
  // The zip link names the same list and index that the request used.
  EXPECT_EQ(WithSortedFiles(admin.Get("/a?v=2").body),
            Menu(admin) + queen_files + Zip("1.50 MB", "", "2", "Queen") + kFooter + kClosingTags);

  const std::string latest = std::to_string(LatestIndexOf("Queen.m3u"));
  // The same album reached through LatestList gives the same files, and its zip link carries "l"
  // with the LatestList index.
  EXPECT_EQ(WithSortedFiles(admin.Get("/a?vl=" + latest).body),
            Menu(admin) + queen_files + Zip("1.50 MB", "l", latest, "Queen") + kFooter + kClosingTags);

  // No number: the first entry. The album name is cut at ".m3u" and escaped.
  EXPECT_EQ(admin.Get("/a?v=abc").body,
            Menu(admin) + Files("Abba", "Abba.m3u<br>") + Zip("0.00 MB", "", "0", "Abba") + kFooter + kClosingTags);
  // Only the ".m3u" ending is cut from the name, so the dot inside "Best.Of" stays in the heading.
  EXPECT_NE(admin.Get("/a?v=1").body.find(Fragment("album_heading", {{"ALBUM", "Best.Of"}})), std::string::npos);
  EXPECT_NE(admin.Get("/a?v=3").body.find(Fragment("album_heading", {{"ALBUM", "R&amp;B"}})), std::string::npos);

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
  // A guest without a login gets the refusal for both lists instead of the files.
  EXPECT_EQ(guest.Get("/a?v=2").body, Menu(guest) + kUnauthorised + kFooter + kClosingTags);
  EXPECT_EQ(guest.Get("/a?vl=0").body, Menu(guest) + kUnauthorised + kFooter + kClosingTags);
}

TEST_F(AlbumPageTest, AnAlbumFolderThatIsGoneShowsNoFiles) {
  EnableDownloads();
  // The entry stays in the lists, so the heading and the zip link still show, with an empty file
  // list and a zero estimate.
  std::filesystem::remove_all(test::native(media + "Queen\\"));
  Browser admin = NewBrowser(port);
  EXPECT_EQ(admin.Get("/a?v=2").body,
            Menu(admin) + Files("Queen", "") + Zip("0.00 MB", "", "2", "Queen") + kFooter + kClosingTags);
}

}  // namespace
}  // namespace tarvel::plugin
