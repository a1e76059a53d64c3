#include "plugin/player/winamp_requests.h"

#include "plugin/entry/plugin_record.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

std::intptr_t SendWinampIpc(int request, std::uintptr_t data) {
  return platform::send_message(Plugin.hwndParent, platform::kWmUser, data, request);
}

std::string SendWinampIpcText(int request, std::uintptr_t data) {
  const auto* text = reinterpret_cast<const char*>(SendWinampIpc(request, data));
  return text ? std::string(text) : std::string();
}

void SendWinampPlayFile(const std::string& full_path) {
  platform::CopyData record{static_cast<std::uintptr_t>(IPC_PLAYFILE), static_cast<std::uint32_t>(full_path.size() + 1),
                            full_path.c_str()};
  platform::send_message(Plugin.hwndParent, platform::kWmCopyData, 0, reinterpret_cast<std::intptr_t>(&record));
}

void SendWinampCommand(int command) {
  platform::send_message(Plugin.hwndParent, platform::kWmCommand, static_cast<std::uintptr_t>(command), 0);
}

}  // namespace tarvel::plugin
