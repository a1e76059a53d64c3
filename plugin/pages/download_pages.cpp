#include "plugin/pages/download_pages.h"

#include "plugin/pages/maker_credit.h"
#include "plugin/pages/page_frame.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

using platform::html_escape;

std::string NotFoundPage(const TPageSnapshot& snapshot) {
  std::string page = PageHead(snapshot);
  page += "<h2>Access Denied.</h2>";
  page += std::string("<h5><a href=\"") + kMakerSiteAddress + "\" target=\"_blank\">" + kMakerCreditText + "</a></h5>";
  page += "<br><br>The file you requested was not found. This could be because the server is out of disk space or "
          "the admin has not set the appropriate rights to save files.<br>";
  page += "Contact the admin for futher information..</font>";
  return page;
}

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
  page += "<BR><BR><STRONG>Once you click the download link, the file will no longer be available. You will have to "
          "go through the Generate Zip process again.</STRONG><br><br>";
  page += "<input name=\"BUTTON\" type=\"BUTTON\" onClick=\"javascript:window.close()\" value=\"Close Page\">";
  page += std::string("<br><br><h5><a href=\"") + kMakerSiteAddress + "\" target=\"_blank\">" + kMakerCreditText +
          "</a></h5><br>";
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

std::string ZipQueueFullText(const std::string& album) {
  return "<h2>Zip Queue Full.</h2><b><em>Tarvel</em></b> is creating as many zip files as it can at the moment. "
         "The zip for <strong>" +
         html_escape(album) + "</strong> was not started. Please try again in a few minutes.<br><br>";
}

}  // namespace tarvel::plugin
