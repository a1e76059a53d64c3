#include "updater/updater_program.h"

#include <cstdlib>
#include <exception>
#include <memory>

#include "tarvel/platform/application.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/test_switches.h"
#include "updater/main_form.h"

namespace tarvel::updater {

namespace {

// Automated runs bound the waits of the FTP and HTTP clients more tightly (TARVEL_UPDATER_TIMEOUT,
// seconds, for the time without data; the whole fetch's bound shortens with it); a person's run waits
// the full minute.
void apply_timeout_setting(TMainForm& form) {
  const char* setting = std::getenv(tarvel::platform::kUpdaterTimeoutSwitch);
  if (!setting) return;
  const int seconds = std::atoi(setting);
  if (seconds <= 0) return;
  form.SetFetchTimeout(seconds);
}

}  // namespace

int UpdaterMain() {
  platform::set_application_title("Setup");
  try {
    platform::application_window();
    auto MainForm = std::make_unique<TMainForm>();
    apply_timeout_setting(*MainForm);
    MainForm->Show();
    platform::run_message_loop();
  } catch (const std::exception& error) {
    platform::report_application_error(error.what());
  }
  return 0;
}

}  // namespace tarvel::updater
