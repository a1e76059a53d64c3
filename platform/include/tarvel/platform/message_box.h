#pragma once
// Message boxes through the layer. Win32 shows the real box, unless the environment variable
// TARVEL_MESSAGEBOX=stderr asks for the POSIX behaviour: the box is written to stderr in one piece,
// "[message box] <caption>\n<text>\n", and answered with its default button (OK, or Yes for kMbYesNo).
// A run of a whole program can give the answers of these boxes in order in TARVEL_MESSAGEBOX_ANSWERS,
// words "yes", "no", "ok" or "cancel" between commas ("yes,no"); once they are used up, or for another
// word, the default button answers. A new value of the variable starts again at its first answer.
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// Box types and answers, with the values Windows gives them.
constexpr unsigned kMbOk = 0x00;
constexpr unsigned kMbOkCancel = 0x01;
constexpr unsigned kMbYesNo = 0x04;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

int message_box(const std::string& text, const std::string& caption, unsigned type, WindowHandle owner = nullptr);

}  // namespace tarvel::platform
