/*
 * Caches the player's title format under its own mutex: ReadId3Format replaces it and
 * Id3FormatString returns a copy.
 */
#include "plugin/track_info.h"

#include <mutex>

#include "plugin/settings.h"
#include "tarvel/platform/ini_file.h"

namespace tarvel::plugin {
namespace {

std::mutex format_lock;
std::string id3_format;

}  // namespace

void ReadId3Format() {
  // The file is read before the lock, so readers never wait on file access.
  const platform::IniFile ini(WinampDir() + "winamp.ini");
  std::string format = ini.read_string("Nullsoft MPEG Decoder", "id3_format_string", "");
  std::lock_guard<std::mutex> hold(format_lock);
  id3_format = std::move(format);
}

std::string Id3FormatString() {
  std::lock_guard<std::mutex> hold(format_lock);
  return id3_format;
}

}  // namespace tarvel::plugin
