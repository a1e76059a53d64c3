/*
 * Lists each file extension under HKEY_CLASSES_ROOT that has a non-empty Content Type string
 * value, as pairs of the lower-cased extension and its type, in the registry's enumeration order.
 */
#include "tarvel/platform/content_types.h"

#include <windows.h>

#include "tarvel/platform/text.h"

namespace tarvel::platform {

std::vector<std::pair<std::string, std::string>> registered_content_types() {
  std::vector<std::pair<std::string, std::string>> types;
  char name[256];
  for (DWORD index = 0;; ++index) {
    DWORD name_length = sizeof name;
    const LONG found = RegEnumKeyExA(HKEY_CLASSES_ROOT, index, name, &name_length, nullptr, nullptr, nullptr, nullptr);
    if (found == ERROR_MORE_DATA) continue;  // a name too long for any extension
    // Any other failure, ERROR_NO_MORE_ITEMS at the end among them, stops the listing.
    if (found != ERROR_SUCCESS) break;
    if (name[0] != '.') continue;
    char type[256];
    DWORD type_size = sizeof type;
    // A value that is missing, is not a string or is longer than the 256-byte buffer skips that
    // extension.
    if (RegGetValueA(HKEY_CLASSES_ROOT, name, "Content Type", RRF_RT_REG_SZ, nullptr, type, &type_size) != ERROR_SUCCESS)
      continue;
    if (type[0] != '\0') types.emplace_back(ascii_lower_case(name), type);
  }
  return types;
}

}  // namespace tarvel::platform
