#pragma once
// TMainForm: the notifier's one window, a borderless status box, and the update check that its timer
// starts: read update.qvk, fetch the version file by FTP or HTTP into update.got, compare the versions,
// tell the user, and offer the product's page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tarvel/platform/form.h"
#include "tarvel/platform/ftp_client.h"
#include "tarvel/platform/timer.h"
#include "updater/components.h"
#include "updater/http_cli.h"
#include "updater/no_task.h"
#include "updater/wait.h"

namespace tarvel::updater {

// The texts of the boxes and the status label.
constexpr const char* kMissingConfigText = "Update.qvk not found";
constexpr const char* kConnectingText = "Connecting to Server...";
constexpr const char* kReceivingText = "Receiving update datafile...";

// A version file larger than this fails the fetch; only its first line is read.
constexpr std::size_t kVersionFileLimit = 1024 * 1024;
// A whole fetch may take the time without data and this much more.
constexpr int kWholeFetchMarginSeconds = 30;

class TMainForm : public TForm {
 public:
  // Makes the form and its components as the form's description has them, then runs FormCreate.
  TMainForm();

  void FormCreate();
  void FormShow();
  void TimTimer();
  void FtpProgress();
  void HttpDocBegin();
  void Panel1DblClick();

  // The time without data after which the FTP and HTTP fetches fail, in seconds, and with it the
  // bound on a whole fetch: that time and the margin, or twice that time when it is shorter than the
  // margin (automated runs shorten both).
  void SetFetchTimeout(int seconds);

  platform::FormPart& Panel1;
  platform::FormPart& Image1;
  platform::FormPart& St;  // the status label
  platform::Timer Tim;
  platform::FtpClient Ftp;
  THttpCli Http;
  TNoTask NoTask1;
  TWait Wait1;

  std::string FCurrentVersion;
  std::string FProgName;
  std::string FProgUrl;
  bool FUseHttp = true;
  bool FAskBeforeCheck = true;
  bool FChecked = false;

 private:
  void SetStatus(const char* text);
  void RunTimer();
};

// The about box's text: six lines between CR LF.
std::string AboutText();

}  // namespace tarvel::updater
