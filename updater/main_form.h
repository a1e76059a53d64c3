#pragma once
// TMainForm: the notifier's one window, a borderless status box, and the update check that its timer
// starts: read update.qvk, fetch the version file by FTP or HTTP into update.got, compare the versions,
// tell the user, and offer the product's page.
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
