#pragma once
// The hidden main form: it owns the HTTP server and the plug-in's run-time state, and its window is the
// one place where connection threads hand work to the player's user-interface thread. Every request
// runs HTTPServerCommandGet (request_dispatcher.cpp) on its connection thread; the pieces that pages
// share are in page_frame.cpp, the log-in pages in login.cpp.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/access_log.h"
#include "plugin/media_database.h"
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

  // The page frame. Each head replaces the page; the dispatcher closes the font, body and document.
  void PageHead(std::string& page) const;
  void RefreshHomeHead(std::int32_t seconds, std::string& page) const;  // reloads "/" after that time
  void RefreshBackHead(std::int32_t seconds, std::string& page) const;  // goes back after that time
  // The plain head, the session's message and the menu of the session's level.
  void HomeMenu(const platform::HttpRequest& request, std::string& page) const;
  void UnauthorisedText(std::string& text) const;
  // The HTML of Messages\<name>.txt in the data folder, each line ending in CR LF; empty when there is
  // no such file or the name is no plain file name. Throws platform::FileError when it cannot be read.
  std::string MessageText(const std::string& display_name) const;
  // The manual of the session's level; whether it exists is the caller's question.
  std::string ManualPath(const platform::HttpRequest& request) const;
  void BuildingPage(std::string& page) const;

  // The log-in form, with the error heading after a failed submit.
  void LoginPage(const platform::HttpRequest& request, bool with_error, std::string& page) const;
  // The session takes the request's credentials; true when they give it a level above guest.
  bool CheckLogin(const platform::HttpRequest& request) const;

  // Writes the access-log line of a request classified as that command (none for the monitor).
  void LogRequest(std::int32_t command, const platform::HttpRequest& request);

  // Albums whose zip job has been asked for and has not ended, in that order; duplicates allowed.
  void AddZipJob(const std::string& album);
  void RemoveZipJob(const std::string& album);  // the first equal one, without regard to case
  // The album of the session's zip record is among them.
  bool ZipRunning(const platform::HttpRequest& request) const;

  std::atomic<std::int32_t> LatestLimit{0};
  std::atomic<std::int32_t> FoundCount{0};
  TAccessLog LogLines;
  TMediaDatabase MediaDatabase{LatestLimit, FoundCount};  // FileList and LatestList

 private:
  void HTTPServerCommandGet(const platform::HttpRequest& request, platform::HttpResponse& response);
  void DispatchRequest(const platform::HttpRequest& request, platform::HttpResponse& response);
  std::size_t FileListCount() const;
  std::intptr_t WindowMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  mutable std::mutex zip_jobs_lock_;
  std::vector<std::string> ZipJobs;

  std::int32_t server_port_ = 80;
  platform::MessageWindow window_;
  // Declared last so that it is destroyed first: its connection threads use everything above.
  platform::HttpServer HTTPServer;
};

}  // namespace tarvel::plugin
