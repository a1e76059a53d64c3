#include "plugin/server/plugin_state.h"


namespace tarvel::plugin {

// The log reads only its tail, a moment however long the file has grown, so it is read here on the
// player's thread, and the first request finds it ready.
TPluginState::TPluginState(const std::string& log_path, const TLoginThrottle::TClock& clock)
    : LogLines(log_path),
      MimeTable(TMimeTable::FromPlatformDefaults()),
      LoginThrottle(clock),
      ZipJobRunner(Archives, clock),
      Playlist(FetchPlaylist, clock) {}

}  // namespace tarvel::plugin
