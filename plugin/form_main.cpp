/*
 * Sets up the hidden main form. The constructor routes the window's messages to WindowMessage and
 * each HTTP request to HTTPServerCommandGet, both through the captured this pointer. A port given
 * to SetServerPort takes effect only at the next StartServer.
 */
#include "plugin/form_main.h"

#include <stdexcept>

namespace tarvel::plugin {

TFormMain::TFormMain()
    : window_([this](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
        return WindowMessage(message, wparam, lparam);
      }) {
  HTTPServer.set_handler([this](const platform::HttpRequest& request, platform::HttpResponse& response) {
    HTTPServerCommandGet(request, response);
  });
  HTTPServer.set_default_port(80);
  FoundCount = 0;
}

// Stopping in the body, before any member is destroyed, ends the connection threads while the
// window still exists.
TFormMain::~TFormMain() { StopServer(); }

void TFormMain::SetLatestLimit(std::int32_t value) { LatestLimit = value; }

std::int32_t TFormMain::GetLatestLimit() const { return LatestLimit; }

void TFormMain::SetServerPort(std::int32_t port) { server_port_ = port; }

void TFormMain::StartServer() {
  // Checked before the narrowing cast below: 70000 would otherwise wrap to 4464.
  if (server_port_ < 1 || server_port_ > 65535)
    throw std::runtime_error("invalid server port " + std::to_string(server_port_));
  HTTPServer.set_default_port(static_cast<std::uint16_t>(server_port_));
  HTTPServer.start();
}

void TFormMain::StopServer() { HTTPServer.stop(); }

bool TFormMain::ServerActive() const { return HTTPServer.active(); }

platform::WindowHandle TFormMain::Handle() const { return window_.handle(); }

void TFormMain::HTTPServerCommandGet(const platform::HttpRequest&, platform::HttpResponse& response) {
  response.status = 501;
  response.content_text = "not built yet";
}

std::intptr_t TFormMain::WindowMessage(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

}  // namespace tarvel::plugin
