#pragma once
// The plug-in's settings as one set of values: what Tarvel.ini holds and the configuration dialog edits.
#include <cstdint>
#include <string>

namespace tarvel::plugin {

struct TSettingsValues {
  std::string MediaPath;
  std::int32_t ServerPort = 0;
  std::int32_t LatestCount = 0;
  bool EnableDownloads = false;
  std::string Font;
  std::int32_t MaxRandom = 0;
  std::string BGColour;
  std::string TextColour;
  std::string LinkColour;
  std::string VLinkColour;
  std::string Username;  // daisy-chain log-in; empty skips it
  std::string Password;
  bool EnableDaisy = false;
  std::string DaisyHost;
  std::int32_t DaisyPort = 0;
};

}  // namespace tarvel::plugin
