#include "plugin/pages/download_pages.h"

#include <cstdint>

#include "plugin/pages/maker_credit.h"
#include "plugin/pages/page_frame.h"
#include "plugin/pages/size_estimate.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

using platform::html_escape;

void NotFoundPage(std::string& page) {
  PageHead(page);
  page += "<h2>Access Denied.</h2>";
  page += std::string("<h5><a href=\"") + kMakerSiteAddress + "\" target=\"_blank\">" + kMakerCreditText + "</a></h5>";
  page += "<br><br>The file you requested was not found. This could be because the server is out of disk space or "
          "the admin has not set the appropriate rights to save files.<br>";
  page += "Contact the admin for futher information..</font>";
}

void ZipWaitPage(const std::string& album, std::string& page) {
  RefreshHomeHead(1, page);
  page += "Please wait while we create a zip for <strong>" + html_escape(album) + "</strong>.<br>";
  page += "<em>This can take a few minutes.</em><br>";
  page += "You will automatically be shown the download link once we have completed the process.<br>";
}

void ZipReadyPage(const TZipRecord& record, std::string& page) {
  std::int64_t hundredths = 0;
  std::string size;
  FileSizeText(TempDir() + record.ZipFile, hundredths, size);
  PageHead(page);
  // The link names the file byte for byte, whatever it holds ("R&B Hits.zip", "100% Live.zip").
  page += "<BR>Your zip file is ready to download. Click the link to start your download. <a href=\"/download/" +
          platform::percent_encode(record.ZipFile) + "\">" + html_escape(record.ZipFile) + "</a> <em>(" + size +
          ")</em><br>";
  page += "<BR><BR><STRONG>Once you click the download link, the file will no longer be available. You will have to "
          "go through the Generate Zip process again.</STRONG><br><br>";
  page += "<input name=\"BUTTON\" type=\"BUTTON\" onClick=\"javascript:window.close()\" value=\"Close Page\">";
  page += std::string("<br><br><h5><a href=\"") + kMakerSiteAddress + "\" target=\"_blank\">" + kMakerCreditText +
          "</a></h5><br>";
}

void InvalidDownloadPage(std::string& page) {
  PageHead(page);
  page += "<h2>Invalid Download.</h2>";
  page += "The download you specified either does not exist or is invalid.<br>";
  page += "Contact the <b><em>Tarvel</em></b> admin for more information.</font>";
}

void DownloadsDisabledText(std::string& page) {
  page += "<h2>Downloads Disabled.</h2>";
  page += "The <b><em>Tarvel</em></b> admin has chosen to disable downloads.<br><br>";
}

void ZipQueueFullText(const std::string& album, std::string& page) {
  page += "<h2>Zip Queue Full.</h2>";
  page += "<b><em>Tarvel</em></b> is creating as many zip files as it can at the moment. The zip for <strong>" +
          html_escape(album) + "</strong> was not started. Please try again in a few minutes.<br><br>";
}

}  // namespace tarvel::plugin
