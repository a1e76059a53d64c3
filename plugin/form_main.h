#pragma once
// The hidden main form: it owns the HTTP server and the plug-in's run-time state, and its window is the
// one place where connection threads hand work to the player's user-interface thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tarvel/platform/http_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

constexpr unsigned WM_REBUILDDB = platform::kWmUser + 1;
constexpr unsigned WM_DAISYGET = platform::kWmUser + 2;
constexpr unsigned WM_ZIPJOB = platform::kWmUser + 3;

class TFormMain {
 public:
  TFormMain();   // FormCreate; must run on the player's user-interface thread, which then owns the window
  ~TFormMain();  // stops the server first, then FormDestroy

  void SetLatestLimit(std::int32_t value);
  std::int32_t GetLatestLimit() const;

  void SetServerPort(std::int32_t port);
  void StartServer();  // throws when the listener cannot be opened
  void StopServer();
  bool ServerActive() const;

  platform::WindowHandle Handle() const;

  std::atomic<std::int32_t> LatestLimit{0};
  std::atomic<std::int32_t> FoundCount{0};

 private:
  void HTTPServerCommandGet(const platform::HttpRequest& request, platform::HttpResponse& response);
  std::intptr_t WindowMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  std::int32_t server_port_ = 80;
  platform::MessageWindow window_;
  // Declared last so that it is destroyed first: its connection threads use everything above.
  platform::HttpServer HTTPServer;
};

}  // namespace tarvel::plugin
