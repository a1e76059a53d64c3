/*
 * There is no system message box here: every call returns an empty result.
 */
#include "backend/system_message_box.h"

namespace tarvel::platform::detail {

std::optional<int> system_message_box(const std::string&, const std::string&, unsigned, WindowHandle) { return {}; }

}  // namespace tarvel::platform::detail
