/*
 * Shows a Win32 message box, passing the layer's button, icon and answer constants straight
 * through. The static_asserts prove those constants equal the Win32 values, so no translation
 * between them is needed.
 */
#include <windows.h>

#include "system_message_box.h"
#include "tarvel/platform/message_box.h"

namespace tarvel::platform {

static_assert(kMbOk == MB_OK && kMbOkCancel == MB_OKCANCEL && kMbYesNo == MB_YESNO);
static_assert(kMbIconError == MB_ICONERROR && kMbIconQuestion == MB_ICONQUESTION &&
              kMbIconWarning == MB_ICONWARNING && kMbIconInformation == MB_ICONINFORMATION);
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL && kIdYes == IDYES && kIdNo == IDNO);

int system_message_box(const std::string& text, const std::string& caption, unsigned type, WindowHandle owner) {
  return MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), type);
}

}  // namespace tarvel::platform
