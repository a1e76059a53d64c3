/*
 * Builds the HTML of the zip and download flow as strings. Each page starts from a shared head
 * that opens the body and font elements and leaves them open for FinishPage's closing tags. A
 * refusal table gives each TZipRefusal its reason, and a compile-time check keeps the table in
 * step with the enum, so ZipRefusedText can index it directly by the enum's value. The ready and
 * failed pages of the zip window both end with ZipPageEnd's close button and credit footer. Album
 * and archive names are escaped where they enter a page.
 */
#include "plugin/pages/download_pages.h"

#include <iterator>

#include "plugin/pages/maker_credit.h"
#include "plugin/pages/page_frame.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

using platform::html_escape;

namespace {

// What the job's own window ends with: the button that closes it, and a small footer.
std::string ZipPageEnd() {
  // Closes the zip job's own window, which the album page's link opened with target _blank.
  return std::string("<input name=\"BUTTON\" type=\"BUTTON\" onClick=\"javascript:window.close()\" "
                     "value=\"Close Page\">") +
         "<br><br><h5><a href=\"" + kMakerSiteAddress + "\" target=\"_blank\">" + kMakerCreditText + "</a></h5><br>";
}

// Why a zip cannot work, one row per TZipRefusal in its order.
constexpr struct {
  // Each row carries its enumerator, so the check below can prove that row n describes refusal n.
  TZipRefusal refusal;
  const char* why;
} kRefusalReasons[] = {
    {TZipRefusal::None, ""},
    {TZipRefusal::NoName, "its playlist's name gives the zip file no name"},
    {TZipRefusal::NameCharacters,
     "its name or the name of its folder holds a character that a zip file's name cannot hold"},
    {TZipRefusal::ReservedName, "its name is reserved for a device by the file system"},
    {TZipRefusal::TooLarge, "it holds 4 GB or more, more than a zip file can hold"},
    {TZipRefusal::FolderLink, "its folder has been replaced by a link to another place"},
};

// True only when there is one row for each value from None to FolderLink and each row sits at its
// value's index. The count stops at FolderLink, which is why FolderLink must stay the enum's last
// value.
constexpr bool RowsMatchTheRefusals() {
  if (std::size(kRefusalReasons) != static_cast<std::size_t>(TZipRefusal::FolderLink) + 1) return false;
  for (std::size_t n = 0; n < std::size(kRefusalReasons); ++n)
    if (kRefusalReasons[n].refusal != static_cast<TZipRefusal>(n)) return false;
  return true;
}
// Fails the build if a row is added, dropped or reordered apart from the enum, which would
// otherwise make ZipRefusedText index the wrong reason.
static_assert(RowsMatchTheRefusals(), "one row per refusal, in the enum's order");

}  // namespace

std::string NotFoundPage(const TPageSnapshot& snapshot) {
  std::string page = PageHead(snapshot);
  page += "<h2>Access Denied.</h2>";
  page += std::string("<h5><a href=\"") + kMakerSiteAddress + "\" target=\"_blank\">" + kMakerCreditText + "</a></h5>";
  page += "<br><br>The file you requested was not found. This could be because the server is out of disk space or "
          "the admin has not set the appropriate rights to save files.<br>";
  page += "Contact the admin for futher information..</font>";
  return page;
}

// The album name is escaped because it comes from the media folder; the head reloads "/" after one
// second.
std::string ZipWaitPage(const TPageSnapshot& snapshot, const std::string& album) {
  std::string page = RefreshHomeHead(snapshot, 1);
  page += "Please wait while we create a zip for <strong>" + html_escape(album) + "</strong>.<br>";
  page += "<em>This can take a few minutes.</em><br>";
  page += "You will automatically be shown the download link once we have completed the process.<br>";
  return page;
}

std::string ZipReadyPage(const TPageSnapshot& snapshot, const TZipRecord& record, const std::string& size) {
  std::string page = PageHead(snapshot);
  // The link names the file byte for byte, whatever it holds ("R&B Hits.zip", "100% Live.zip").
  page += "<BR>Your zip file is ready to download. Click the link to start your download. <a href=\"/download/" +
          platform::percent_encode(record.ZipFile) + "\">" + html_escape(record.ZipFile) + "</a> <em>(" + size +
          ")</em><br>";
  // The size text goes in unescaped, as given; an empty size leaves "()" on the page.
  page += "<BR><BR><STRONG>Once you click the download link, the file will no longer be available. You will have to "
          "go through the Generate Zip process again.</STRONG><br><br>";
  page += ZipPageEnd();
  return page;
}

std::string ZipFailedPage(const TPageSnapshot& snapshot, const TZipRecord& record) {
  std::string page = PageHead(snapshot);
  page += "<h2>Zip Failed.</h2>";
  page += "The zip file for <strong>" + html_escape(record.AlbumName) + "</strong> could not be created.<br>";
  page += "Contact the <b><em>Tarvel</em></b> admin for more information.<br><br>";
  page += ZipPageEnd();
  return page;
}

std::string InvalidDownloadPage(const TPageSnapshot& snapshot) {
  std::string page = PageHead(snapshot);
  page += "<h2>Invalid Download.</h2>";
  page += "The download you specified either does not exist or is invalid.<br>";
  page += "Contact the <b><em>Tarvel</em></b> admin for more information.</font>";
  return page;
}

std::string DownloadsDisabledText() {
  return "<h2>Downloads Disabled.</h2>"
         "The <b><em>Tarvel</em></b> admin has chosen to disable downloads.<br><br>";
}

// None yields empty text, so a caller can append the result unconditionally. Any other value
// indexes the table: TooLarge, value 4, ends the sentence with "it holds 4 GB or more, more than a
// zip file can hold.".
std::string ZipRefusedText(const std::string& album, TZipRefusal refusal) {
  if (refusal == TZipRefusal::None) return {};
  const char* const why = kRefusalReasons[static_cast<std::size_t>(refusal)].why;
  return "<h2>Zip Unavailable.</h2>The zip for <strong>" + html_escape(album) + "</strong> cannot be created: " + why +
         ".<br><br>";
}

// The album name is escaped here as well, since it comes from the media folder.
std::string ZipQueueFullText(const std::string& album) {
  return "<h2>Zip Queue Full.</h2><b><em>Tarvel</em></b> is creating as many zip files as it can at the moment. "
         "The zip for <strong>" +
         html_escape(album) + "</strong> was not started. Please try again in a few minutes.<br><br>";
}

}  // namespace tarvel::plugin
