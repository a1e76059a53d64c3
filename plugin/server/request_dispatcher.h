#pragma once
// How a request becomes a command: the command numbers, the classification of a request, and who may
// run each command. The handler itself is TFormMain::HTTPServerCommandGet (request_dispatcher.cpp).
#include <atomic>
#include <cstdint>

#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

enum : std::int32_t {
  kCmdHome = 0,
  kCmdHelp = 1,
  kCmdLoginPage = 2,
  kCmdLoginSubmit = 3,
  kCmdLogout = 4,
  kCmdSearch = 5,
  kCmdEnqueue = 6,
  kCmdPlayNow = 7,
  kCmdEnqueueLatest = 8,
  kCmdPlayNowLatest = 9,
  kCmdShowLatest = 10,
  kCmdShowAllDate = 11,
  kCmdShowRandom = 12,
  kCmdPrevious = 13,
  kCmdPlay = 14,
  kCmdPause = 15,
  kCmdNext = 16,
  kCmdJumpToTrack = 17,
  kCmdMonitor = 18,
  kCmdRebuild = 19,
  kCmdViewPlaylist = 20,
  kCmdViewAlbum = 21,
  kCmdViewAlbumLatest = 22,
  kCmdZip = 23,
  kCmdZipLatest = 24,
  kCmdDownload = 25,
};
constexpr std::int32_t kCommandCount = 26;

// The query text decides (letter case counting; of several keys the later test wins), then the path
// in lower case: "/help" anywhere, "/download" or "/login" at its start.
std::int32_t ClassifyRequest(const platform::HttpRequest& request);

// Who may run a command and where that is checked: by the page that the command builds, or by the
// dispatcher before the command runs.
enum class TAccess { All, AdminByPage, AdminOrUserByPage, AdminByDispatcher, AdminOrUserByDispatcher };
TAccess CommandAccess(std::int32_t command);
bool LevelAllows(TAccess access, std::int32_t level);

// The row count of the last listing made by any session, which the count line shows.
extern std::atomic<std::int32_t> ResultCount;

}  // namespace tarvel::plugin
