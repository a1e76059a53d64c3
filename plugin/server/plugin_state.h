#pragma once
// The plug-in's run-time state, made once at load and freed at quit: the services that the requests
// use, each handed to the command that needs it, and that the player's thread runs (the rebuild, the
// zip jobs). The main form only owns the window and the server that reach them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "plugin/library/media_database.h"
#include "plugin/player/playlist_fetch.h"
#include "plugin/server/access_log.h"
#include "plugin/server/daisy_chain.h"
#include "plugin/server/mime_table.h"
#include "plugin/server/zip_jobs.h"
#include "plugin/sessions/album_archives.h"
#include "plugin/sessions/login_throttle.h"

namespace tarvel::plugin {

struct TPluginState {
  // The log takes the tail of its file at that path; the throttle of failed log-ins, the shared
  // playlist and the zip jobs' waits for Kofter tell time by the clock.
  explicit TPluginState(const std::string& log_path,
                        const TLoginThrottle::TClock& clock = std::chrono::steady_clock::now);

  std::atomic<std::int32_t> LatestLimit{0};  // rows of the latest page, from the settings
  std::atomic<std::int32_t> FoundCount{0};   // what the building page shows
  TAccessLog LogLines;
  TMediaDatabase MediaDatabase{LatestLimit, FoundCount};  // FileList and LatestList
  const TMimeTable MimeTable;
  // Every album archive's life: its zip jobs, the sessions that may take it, its download. The
  // sessions' records, the server's, go before it.
  TAlbumArchives Archives;
  TLoginThrottle LoginThrottle;  // the sessions' records, the server's, go before it
  TZipJobRunner ZipJobRunner;  // the jobs on the player's thread (WM_ZIPJOB)
  TSharedPlaylist Playlist;  // what the playlist pages show
  TDaisyChain DaisyChain;  // HTTPClient, its thread and the addresses on their way to it
};

}  // namespace tarvel::plugin
