#pragma once
// The hidden main form (FormMain): it owns the HTTP server and the plug-in's run-time state, and its
// window is the one place where connection threads hand work to the player's user-interface thread.
// Every request runs HTTPServerCommandGet on its connection thread, which hands it to the dispatcher
// (request_dispatcher.h), which gives the page builders in pages/ what they read of the form and the
// session in a page context.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "plugin/library/media_database.h"
#include "plugin/server/access_log.h"
#include "plugin/server/daisy_chain.h"
#include "plugin/server/downloads.h"
#include "plugin/server/mime_table.h"
#include "plugin/server/zip_jobs.h"
#include "tarvel/platform/http_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

constexpr unsigned WM_REBUILDDB = platform::kWmUser + 1;
constexpr unsigned WM_ZIPJOB = platform::kWmUser + 3;
constexpr unsigned WM_MONITORFETCH = platform::kWmUser + 4;  // the monitor's fetch, handed to this thread

class TFormMain {
 public:
  // Runs the handling of one message of the form's window. The player's message loop delivers them,
  // so the life cycle passes one that counts each as a call of the player (entry/player_calls.h).
  using TMessageRun = void (*)(const std::function<void()>& handle);

  // FormCreate; must run on the player's user-interface thread, which then owns the window. Without a
  // run, each message is handled as it comes.
  explicit TFormMain(TMessageRun run_message = nullptr);
  ~TFormMain();  // stops the server first, then FormDestroy

  void SetLatestLimit(std::int32_t value);
  std::int32_t GetLatestLimit() const;

  void SetServerPort(std::int32_t port);
  // The code of the failure when the port is invalid or the listener cannot be opened.
  std::error_code StartServer();
  void StopServer();
  bool ServerActive() const;

  platform::WindowHandle Handle() const;

  // The album of the session's zip record is among the unfinished zip jobs.
  bool ZipRunning(const platform::HttpRequest& request) const;

  // The player is quitting, maybe inside one of the form's handlers: the rebuild's scan and the zip
  // jobs' waits end at their next look, log-in waits end, and the window takes no further message.
  // The form itself is freed once every call of the player has returned (entry/player_calls.h).
  void BeginQuit();

  std::atomic<std::int32_t> LatestLimit{0};
  std::atomic<std::int32_t> FoundCount{0};
  TAccessLog LogLines;
  TMediaDatabase MediaDatabase{LatestLimit, FoundCount};  // FileList and LatestList
  const TMimeTable MimeTable;
  TArchiveClaims Downloads;  // the archives being sent or made
  TZipJobQueue ZipJobQueue{Downloads};  // ZipJobs and the jobs waiting for WM_ZIPJOB
  TDaisyChain DaisyChain;  // HTTPClient, its thread and the addresses on their way to it

 private:
  // The server's OnCommandGet event: every request, on its connection thread.
  void HTTPServerCommandGet(const platform::HttpRequest& request, platform::HttpResponse& response);
  // The handler of the form window's messages.
  std::intptr_t WindowMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  const TMessageRun run_message_;
  std::int32_t server_port_ = 80;
  bool quitting_ = false;  // user-interface thread only
  platform::MessageWindow window_;
  // Declared last so that it is destroyed first: its connection threads use everything above.
  platform::HttpServer HTTPServer;
};

}  // namespace tarvel::plugin
