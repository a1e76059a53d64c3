/*
 * Gathers the values that the pages of one request read: the settings, the media lists, the
 * counts, and the session's level and name. For menu pages it also reads the session's message
 * file and checks whether the level's manual exists, both under the plug-in's folder. MessageText
 * builds its path only after IsPlainFileName accepts the name.
 */
#include "plugin/server/page_snapshots.h"

#include <stdexcept>
#include <vector>

#include "plugin/settings/settings.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::plugin {

TPageSnapshot TakeSnapshot(const TPluginState& state, TSettingsValues settings, const TSessionView& session,
                           bool with_menu) {
  TPageSnapshot snapshot;
  snapshot.settings = std::move(settings);
  snapshot.users_configured = !Users()->empty();
  snapshot.lists = state.MediaDatabase.Lists();
  snapshot.latest_limit = state.LatestLimit;
  snapshot.found_count = state.FoundCount;
  snapshot.level = session.Level;
  snapshot.display_name = session.DisplayName;
  if (with_menu) {
    // A guest always gets the "anonymous" message, whatever name its session carries.
    snapshot.message = MessageText(session.Level == kLevelGuest ? "anonymous" : session.DisplayName);
    if (snapshot.settings.EnableDownloads) {
      const std::string manual = ManualFile(session.Level);
      // ManualFile is empty for an unknown level, and then no file test is made.
      snapshot.manual_exists = !manual.empty() && platform::file_exists(manual);
    }
  }
  return snapshot;
}

std::string ManualFile(std::int32_t level) {
  const char* ending = nullptr;
  switch (level) {
    case kLevelGuest: ending = " - User Manual (Guest).chm"; break;
    case kLevelAdmin: ending = " - User Manual (Admin).chm"; break;
    case kLevelUser: ending = " - User Manual (User).chm"; break;
    default: return {};
  }
  return PluginDir() + "Manuals" + "\\" + "Tarvel" + ending;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    // Any of these would make the name a path, or a name that Windows refuses.
    if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) return false;
  }
  return !platform::is_device_name(name);
}

std::string MessageText(const std::string& display_name) {
  if (!IsPlainFileName(display_name)) return {};
  const std::string path = PluginDir() + "Messages" + "\\" + display_name + ".txt";
  // A missing file is no error: the page simply shows no message.
  if (!platform::file_exists(path)) return {};
  std::error_code error;
  const std::vector<std::string> lines = platform::read_text_lines(path, error);
  if (error) throw std::runtime_error("Cannot read the message file " + path);
  return platform::join_lines(lines);
}

}  // namespace tarvel::plugin
