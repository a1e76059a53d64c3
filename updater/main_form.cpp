/*
 * Runs the notifier's single check. The constructor wires the FTP and HTTP clients and the form's
 * events. FormShow reads update.qvk into the clients and the form's fields, then starts the
 * one-millisecond timer. TimTimer, run through RunTimer, fetches the version file into update.got
 * by the chosen method, reads its first line, deletes the file and compares the version numbers.
 * Every path through TimTimer, a thrown error included, ends in Close, so one run of the program
 * makes one check.
 */
#include "updater/main_form.h"

#include <algorithm>
#include <exception>

#include "tarvel/platform/application.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/shell_open.h"
#include "updater/about_text.h"
#include "updater/update_config.h"
#include "updater/version_number.h"

namespace tarvel::updater {

namespace {

namespace p = platform;

// The acute accent between "program" and "s website", Latin-1's byte B4 in the system's text.
std::string acute_accent() { return p::latin1_to_ansi("\xB4"); }

int box(const std::string& text, const char* caption, unsigned type) {
  return p::message_box(text, caption, type, p::application_window());
}

std::string folder_file(const char* name) { return p::program_folder() + name; }

}  // namespace

std::string AboutText() {
  return std::string(kAboutProductName) + std::string(13, ' ') + "Version 1.5\r\n" + kAboutRightsNotice + "\r\n" +
         std::string(35, '_') + "\r\n\r\n" + kAboutTermsOfUse + "\r\nMore information at " + kAboutMakerSiteAddress;
}

TMainForm::TMainForm()
    : TForm("Update-Check", 268, 52, true),
      Panel1(Form().add(p::FormPartKind::Panel, "Panel1", {0, 0, 268, 52})),
      Image1(Form().add(p::FormPartKind::Image, "Image1", {9, 9, 32, 32})),
      St(Form().add(p::FormPartKind::Label, "St", {47, 19, 0, 13}, "Initalizing...")),
      Tim([this] { RunTimer(); }),
      NoTask1(this),
      Wait1(*this, "Wait1", {666, 11, 131, 16}) {
  Form().set_font("MS Sans Serif", 8);
  Panel1.on_double_click = [this] { Panel1DblClick(); };
  // With a one-millisecond interval, the check starts as soon as FormShow enables the timer.
  Tim.set_interval(1);
  Ftp.port = 21;
  Ftp.user_name = "anonymous";
  Ftp.password = kAnonymousFtpPassword;
  Ftp.max_file_size = kVersionFileLimit;
  Http.max_document_size = kVersionFileLimit;
  SetFetchTimeout(60);
  Ftp.on_progress = [this](std::uint64_t) { FtpProgress(); };
  // Both clients pump the message queue while they wait, so the form keeps handling its messages
  // during a fetch.
  Ftp.on_idle = [] { p::process_messages(); };
  Http.OnDocBegin = [this] { HttpDocBegin(); };
  Http.on_idle = [] { p::process_messages(); };
  Wait1.SetVisible(false);
  Wait1.SetCaption("0");
  Wait1.SetInterval(1000);
  Form().on_show = [this] { FormShow(); };
  LoadComponents();
  FormCreate();
}

void TMainForm::SetFetchTimeout(int seconds) {
  // 60 seconds gives 60 + 30 = 90 for the whole fetch; 10 seconds gives 10 + 10 = 20.
  const int whole = seconds + std::min(seconds, kWholeFetchMarginSeconds);
  Ftp.timeout_seconds = seconds;
  Ftp.total_timeout_seconds = whole;
  Http.timeout_seconds = seconds;
  Http.total_timeout_seconds = whole;
}

// Places the form far to the right until TimTimer centres it on screen, once the check really
// starts.
void TMainForm::FormCreate() { Form().set_left(30000); }

void TMainForm::FormShow() {
  const std::string path = folder_file("update.qvk");
  // Without the configuration nothing can be checked, so the error box shows and the message loop
  // is told to end.
  if (!p::file_exists(path)) {
    box(kMissingConfigText, "Error", p::kMbOk | p::kMbIconError);
    p::post_quit_message(0);
    return;
  }
  const UpdateConfig config = ReadUpdateConfig(path);
  FCurrentVersion = config.CurrentVersion;
  Ftp.host_name = config.site;
  Ftp.host_dir_name = config.dir;
  Ftp.host_file_name = config.versionfile;
  Http.URL = config.url;
  FUseHttp = config.UseHttp;
  FProgUrl = config.progurl;
  FProgName = config.progname;
  FAskBeforeCheck = config.AskBeforeCheck;
  Ftp.local_file_name = folder_file("update.got");
  // FChecked keeps a second show of the form from starting a second check.
  if (!FChecked) Tim.set_enabled(true);
}

// What no handler of the check catches goes to the general error report; the program still ends.
void TMainForm::RunTimer() {
  try {
    TimTimer();
  } catch (const std::exception& error) {
    p::report_application_error(error.what());
    Close();
  }
}

void TMainForm::TimTimer() {
  // The timer is stopped first because the boxes and fetches below pump messages, and a running
  // one-millisecond timer would start the check again inside itself.
  Tim.set_enabled(false);
  FChecked = true;
  if (FAskBeforeCheck &&
      box("This program will connect to Internet and search for a new version of " + FProgName +
              ".\r\n\r\nDo you wish to continue?",
          "Search for Update", p::kMbYesNo | p::kMbIconQuestion) != p::kIdYes) {
    Close();
    return;
  }
  Form().centre_on_screen();
  Form().repaint();
  SetStatus(kConnectingText);

  const std::string got = folder_file("update.got");
  if (FUseHttp) {
    p::OpenFile file;
    if (const std::error_code code = file.create(got))
      throw std::runtime_error("Cannot create file \"" + got + "\". " + code.message());
    bool written = true;
    // After the first short write, written stays false and later chunks are no longer written.
    Http.RcvdStream = [&](const char* data, std::size_t size) {
      std::error_code failed;
      written = written && file.write(data, static_cast<std::int64_t>(size), failed) == static_cast<std::int64_t>(size);
    };
    try {
      Http.Get();
    } catch (const EHttpException&) {
      // The receiver refers to the local file, so it is cleared before the file closes; after the
      // box, the check goes on with whatever reached update.got.
      Http.RcvdStream = nullptr;
      file.close();
      box(Http.ReasonPhrase, "Error", p::kMbOk | p::kMbIconError);
    }
    Http.RcvdStream = nullptr;
    file.close();
    if (!written) throw std::runtime_error("Cannot write file \"" + got + "\"");
  } else {
    (void)Ftp.download();  // its failure is also in error_message, which the box shows
    // A failed FTP fetch ends the run here, after its box, without reading update.got.
    if (!Ftp.error_message().empty()) {
      box(Ftp.error_message(), "Error", p::kMbOk | p::kMbIconError);
      Close();
      return;
    }
  }

  std::error_code unread;
  const std::string contents = p::read_file(got, unread);
  if (unread) throw std::runtime_error("Cannot open file \"" + got + "\"");
  // Only the first line counts; an empty or digit-free line reads as version 0 below.
  const std::string New = version_file_line(contents);
  p::log_if_failed(p::delete_file(got), "the notifier could not delete " + got);
  Hide();

  // Every digit counts: a current version of 1.4 (14) and a file reading 1.5 (15) offer the
  // website.
  if (VersionNumber(New) > VersionNumber(FCurrentVersion)) {
    if (box("Setup has detected a new version of " + FProgName + "!\r\nWould like to visit the program" +
                acute_accent() + "s website to download the new version now?",
            "New Version available!", p::kMbYesNo | p::kMbIconWarning) == p::kIdYes)
      p::log_if_failed(p::shell_open(FProgUrl, p::application_window()), "the notifier could not open " + FProgUrl);

  } else if (!New.empty() && VersionNumber(New) != 0) {
    // Reached when the file's line holds a non-zero number not above the current one; an empty
    // line or one reading 0 falls to the connection box below.
    box("Setup has detected that you are using the latest version of " + FProgName + ".", "No Update neccessary",
        p::kMbOk | p::kMbIconInformation);
  } else {
    box("Setup could not connect to the Internet. Please note that you need a direct internet connection to use "
        "this function.",
        "Could not access Version file", p::kMbOk | p::kMbIconError);
  }
  Close();
}

void TMainForm::SetStatus(const char* text) {
  St.caption = text;
  Form().changed(St, true);
}

void TMainForm::FtpProgress() { SetStatus(kReceivingText); }

void TMainForm::HttpDocBegin() { SetStatus(kReceivingText); }

void TMainForm::Panel1DblClick() { box(AboutText(), "About...", p::kMbOk | p::kMbIconInformation); }

}  // namespace tarvel::updater
