#pragma once
// The hidden main form (FormMain): the HTTP server and the window that is the one place where
// connection threads hand work to the player's user-interface thread. Every request runs
// HTTPServerCommandGet on a worker, which hands it to the dispatcher (request_dispatcher.h) with the
// plug-in's state (plugin_state.h) that the form was made for.
#include <cstdint>
#include <functional>
#include <system_error>

#include "plugin/server/form_messages.h"
#include "plugin/server/plugin_state.h"
#include "tarvel/platform/http_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

class TFormMain {
 public:
  // Runs the handling of one message of the form's window. The player's message loop delivers them,
  // so the life cycle passes one that counts each as a call of the player (entry/player_calls.h).
  using TMessageRun = void (*)(const std::function<void()>& handle);

  // FormCreate; must run on the player's user-interface thread, which then owns the window. Without a
  // run, each message is handled as it comes. The state outlives the form.
  explicit TFormMain(TPluginState& state, TMessageRun run_message = nullptr);
  ~TFormMain();  // stops the server first, then FormDestroy

  void SetLatestLimit(std::int32_t value);

  void SetServerPort(std::int32_t port);
  // The code of the failure when the port is invalid or the listener cannot be opened.
  [[nodiscard]] std::error_code StartServer();
  void StopServer();
  bool ServerActive() const;

  platform::WindowHandle Handle() const;

  // The player is quitting, maybe inside one of the form's handlers: the rebuild's scan and the zip
  // jobs' waits end at their next look, log-in waits end, and the window takes no further message.
  // The form itself is freed once every call of the player has returned (entry/player_calls.h).
  void BeginQuit();

 private:
  // The server's OnCommandGet event: every request, on a worker.
  void HTTPServerCommandGet(const platform::HttpRequest& request, platform::HttpResponse& response);
  // The handler of the form window's messages.
  std::intptr_t WindowMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  TPluginState& state_;
  const TMessageRun run_message_;
  std::int32_t server_port_ = 80;
  bool quitting_ = false;  // user-interface thread only
  platform::MessageWindow window_;
  // Declared last so that it is destroyed first: its workers use everything above.
  platform::HttpServer HTTPServer;
};

}  // namespace tarvel::plugin
