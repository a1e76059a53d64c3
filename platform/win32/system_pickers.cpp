/*
 * Supplies the Win32 services that dialogs use: a folder picker through SHBrowseForFolder, a
 * colour picker through ChooseColor, the busy cursor, and message boxes owned by the active
 * window. A single module-wide flag records the busy state; set_cursor_busy writes it, and both
 * cursor_busy functions read it.
 */
#include "system_pickers.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include "tarvel/platform/dialog.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {
namespace {

bool cursor_is_busy = false;

int CALLBACK browse_started(HWND window, UINT message, LPARAM, LPARAM start) {
  // Once the browser is ready, selects the start folder passed as a path string.
  if (message == BFFM_INITIALIZED && start) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, start);
  return 0;
}

std::optional<std::string> pick_folder(const std::string& caption, const std::string& start_folder) {
  // Only a successful initialization is undone below; a failed one leaves COM as it was.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string start = start_folder;
  // For example, "C:\Work\" becomes "C:\Work", while "C:\" keeps its backslash.
  if (start.size() > 3) start = without_trailing_backslash(start);  // a drive's root keeps its "\\"
  BROWSEINFOA browse{};
  browse.hwndOwner = GetActiveWindow();
  browse.lpszTitle = caption.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = browse_started;
  browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
  std::optional<std::string> chosen;
  if (LPITEMIDLIST list = SHBrowseForFolderA(&browse)) {
    char path[MAX_PATH] = {};
    // A choice with no file-system path leaves chosen empty, and the ID list is freed either way.
    if (SHGetPathFromIDListA(list, path)) chosen = std::string(path);
    CoTaskMemFree(list);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return chosen;
}

std::optional<ColourValue> pick_colour(ColourValue initial) {
  // Static, so the custom colours persist between calls for the life of the process.
  static COLORREF custom_colours[16] = {};
  CHOOSECOLORA choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = GetActiveWindow();
  // Keeps the low three bytes and drops the top one.
  choose.rgbResult = initial & 0x00FFFFFF;
  choose.lpCustColors = custom_colours;
  choose.Flags = CC_FULLOPEN | CC_RGBINIT | CC_ANYCOLOR;
  if (!ChooseColorA(&choose)) return std::nullopt;
  return static_cast<ColourValue>(choose.rgbResult & 0x00FFFFFF);
}

}  // namespace

namespace detail {

bool cursor_busy() { return cursor_is_busy; }

}  // namespace detail

DialogServices system_dialog_services() {
  DialogServices services;
  services.pick_folder = pick_folder;
  services.pick_colour = pick_colour;
  services.cursor_busy = [] { return cursor_is_busy; };
  services.set_cursor_busy = [](bool busy) {
    cursor_is_busy = busy;
    SetCursor(LoadCursorA(nullptr, busy ? IDC_WAIT : IDC_ARROW));
  };
  services.message_box = [](const std::string& text, const std::string& caption, unsigned type) {
    return message_box(text, caption, type, GetActiveWindow());
  };
  return services;
}

}  // namespace tarvel::platform
