/*
 * Shows a Win32 message box and returns the pressed button. When the test switch's environment
 * variable is exactly "stderr", it shows nothing and returns an empty optional.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "backend/system_message_box.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/test_switches.h"

namespace tarvel::platform::detail {

static_assert(kMbOk == MB_OK && kMbOkCancel == MB_OKCANCEL && kMbYesNo == MB_YESNO);
static_assert(kMbIconError == MB_ICONERROR && kMbIconQuestion == MB_ICONQUESTION &&
              kMbIconWarning == MB_ICONWARNING && kMbIconInformation == MB_ICONINFORMATION);
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL && kIdYes == IDYES && kIdNo == IDNO);

std::optional<int> system_message_box(const std::string& text, const std::string& caption, unsigned type,
                                      WindowHandle owner) {
  const char* setting = std::getenv(kMessageBoxSwitch);
  // The comparison is exact and case-sensitive; any other value, or none, shows the box.
  if (setting && std::strcmp(setting, "stderr") == 0) return {};
  return MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), type);
}

}  // namespace tarvel::platform::detail
