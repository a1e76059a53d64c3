#include "plugin/server/form_main.h"

#include "plugin/library/folder_listing.h"
#include "plugin/pages/page_frame.h"
#include "plugin/player/playlist_fetch.h"
#include "plugin/player/shared_fetch.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"

namespace tarvel::plugin {

TFormMain::TFormMain(TPluginState& state, TMessageRun run_message)
    : state_(state),
      run_message_(run_message),
      window_([this](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
        return WindowMessage(message, wparam, lparam);
      }) {
  HTTPServer.set_handler([this](const platform::HttpRequest& request, platform::HttpResponse& response) {
    HTTPServerCommandGet(request, response);
  });
  // The server keeps the plug-in's record of each session, made from the session's first request.
  HTTPServer.set_session_start([&state = state_](const platform::HttpRequest& request) {
    return NewUserSession(request, state.Archives, state.LoginThrottle);
  });
  HTTPServer.set_default_port(80);
  state_.FoundCount = 0;
  // The form is made on the player's thread: the monitor's fetches are made here, one after another,
  // with no page's thread to wake between them.
  HandMonitorFetchesTo(window_.handle(), WM_MONITORFETCH);
  HandPlaylistSlicesTo(window_.handle(), WM_PLAYLISTSLICE);
}

TFormMain::~TFormMain() {
  HandMonitorFetchesTo(nullptr, 0);
  HandPlaylistSlicesTo(nullptr, 0);
  // Connection threads waiting for a daisy-chain log-in go on at once, so the stop does not wait for them.
  state_.DaisyChain.Stop();
  StopServer();
  // No Kofter may make the folder again once it has gone.
  state_.ZipJobRunner.CutShort();
  // Only a folder that emptied completely goes; anything that stays keeps it.
  const std::string temp = TempDir();
  if (!temp.empty() && EmptyFolder(temp))
    platform::log_if_failed(platform::remove_directory(temp), "the temporary folder " + temp + " could not be removed");

}

void TFormMain::SetLatestLimit(std::int32_t value) { state_.LatestLimit = value; }

void TFormMain::SetServerPort(std::int32_t port) { server_port_ = port; }

std::error_code TFormMain::StartServer() {
  if (server_port_ < 1 || server_port_ > 65535) return platform::SystemError::invalid_parameter;
  HTTPServer.set_default_port(static_cast<std::uint16_t>(server_port_));
  return HTTPServer.start();
}

void TFormMain::StopServer() { HTTPServer.stop(); }

bool TFormMain::ServerActive() const { return HTTPServer.active(); }

platform::WindowHandle TFormMain::Handle() const { return window_.handle(); }

void TFormMain::HTTPServerCommandGet(const platform::HttpRequest& request, platform::HttpResponse& response) {
  // A browser reads the page's text in the code page it is written in; a served file brings its own type.
  response.content_type = PageContentType();
  // A page shows the player and the library as they are at the moment, so a browser that keeps one
  // would show a state that has passed when it goes back to it (after a player button, above all).
  response.headers.emplace_back("Cache-Control", "no-store");
  DispatchRequest(state_, window_.handle(), request, response);
}

void TFormMain::BeginQuit() {
  quitting_ = true;
  state_.MediaDatabase.StopRebuilding();
  state_.ZipJobRunner.CutShort();
  state_.DaisyChain.Stop();
}

std::intptr_t TFormMain::WindowMessage(unsigned message, std::uintptr_t wparam, std::intptr_t) {
  // Called by the player's message loop: nothing may leave it. When the quit's teardown runs as the
  // run ends, the form is gone: nothing of it is touched after the handlers, the run itself included.
  const auto handle = [this, message, wparam] {
    if (quitting_) return;
    try {
      if (message == WM_REBUILDDB) state_.MediaDatabase.WMRebuildDB();
      if (message == WM_ZIPJOB) state_.ZipJobRunner.WMZipJob();
      if (message == WM_MONITORFETCH) ServeMonitorFetch();
      if (message == WM_PLAYLISTSLICE) ServePlaylistSlice(wparam);
    } catch (...) {
      static platform::RareNote failures;
      failures.note_failure("the main form's message handler");
    }
  };
  const TMessageRun run = run_message_;
  if (run)
    run(handle);
  else
    handle();
  return 0;
}

}  // namespace tarvel::plugin
