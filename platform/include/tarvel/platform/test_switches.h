#pragma once
// The environment variables by which automated runs of the shipped programs (under Wine, with no person
// at the screen) change what the programs do; a person's run sets none of them. The header named beside
// each holds the whole rule.

namespace tarvel::platform {

// "close": a Win32 dialog closes at once as by its close box, as on POSIX (dialog.h).
inline constexpr const char* kDialogSwitch = "TARVEL_DIALOG";
// "stderr": a Win32 message box goes to standard error and takes its default button (message_box.h).
inline constexpr const char* kMessageBoxSwitch = "TARVEL_MESSAGEBOX";
// "yes,no,...": the answers of the next message boxes, in order (message_box.h).
inline constexpr const char* kMessageBoxAnswersSwitch = "TARVEL_MESSAGEBOX_ANSWERS";
// An address: the HTTP server listens there instead of on every interface (http_server.h).
inline constexpr const char* kHttpBindSwitch = "TARVEL_HTTP_BIND";
// "stderr": the desktop's "open" of an address writes a line to standard error instead (shell_open.h).
inline constexpr const char* kShellOpenSwitch = "TARVEL_SHELLOPEN";
// Seconds: the notifier's FTP and HTTP waits without data end after this long (updater_program.cpp).
inline constexpr const char* kUpdaterTimeoutSwitch = "TARVEL_UPDATER_TIMEOUT";

}  // namespace tarvel::platform
