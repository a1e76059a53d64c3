#pragma once
// What a Win32 dialog may ask of the system while it is shown: the folder and colour pickers, and the
// hour-glass over the program's windows.
namespace tarvel::platform::detail {

// The hour-glass is asked for; the dialog views show it over their windows.
bool cursor_busy();

}  // namespace tarvel::platform::detail
