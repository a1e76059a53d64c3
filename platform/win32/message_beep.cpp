/*
 * Checks at compile time that the layer's window message numbers equal the Win32 ones, so messages
 * pass between them unchanged, and plays the system's default beep.
 */
#include <windows.h>

#include "tarvel/platform/message_hook.h"

namespace tarvel::platform {

static_assert(kWmPaint == WM_PAINT && kWmShowWindow == WM_SHOWWINDOW && kWmTimer == WM_TIMER);
static_assert(kWmKeyDown == WM_KEYDOWN && kWmKeyUp == WM_KEYUP && kWmChar == WM_CHAR && kWmSysKeyDown == WM_SYSKEYDOWN);
static_assert(kWmMouseMove == WM_MOUSEMOVE && kWmLButtonDown == WM_LBUTTONDOWN && kWmLButtonDblClk == WM_LBUTTONDBLCLK &&
              kWmRButtonDown == WM_RBUTTONDOWN && kWmRButtonDblClk == WM_RBUTTONDBLCLK &&
              kWmMButtonDown == WM_MBUTTONDOWN);

void message_beep() { MessageBeep(0); }

}  // namespace tarvel::platform
