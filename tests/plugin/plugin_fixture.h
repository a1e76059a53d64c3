#pragma once
// The plug-in's state and main form in a scratch data folder with the settings' defaults, sessions kept
// for the requests that a test makes itself as the server keeps them, and, when a test asks for it,
// the form's real server on 127.0.0.1 with a client that keeps its session cookie.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "plugin/library/media_database.h"
#include "plugin/pages/page_snapshot.h"
#include "plugin/server/commands.h"
#include "plugin/server/form_main.h"
#include "plugin/server/plugin_state.h"
#include "plugin/server/page_snapshots.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/http_server.h"
#include "test_support.h"

namespace tarvel::plugin::testing {

// The content type of every page: HTML in the code page that the plug-in writes its text in.
inline const std::string kPageType = "text/html; charset=" + platform::ansi_charset();

// A page fragment of tests/testdata/pages, which the end-to-end tests read too: as the browser receives
// it with the settings' defaults. Its marks "@name@" in small letters stand for the fragments of those
// names, and its marks "@NAME@" in capitals for the values given; a mark left without one, or a
// fragment that is not there, throws std::runtime_error.
std::string Fragment(const std::string& name, const std::map<std::string, std::string>& values = {});

// The pieces that most pages are made of.
inline const std::string kPlainHead = Fragment("plain_head");
inline const std::string kRefreshHomeHead = Fragment("refresh_home_head");  // reloads "/" after a second
inline const std::string kFooter = Fragment("footer");
inline const std::string kClosingTags = Fragment("closing_tags");
inline const std::string kUnauthorised = Fragment("unauthorised");
inline std::string CountLine(const std::string& items) { return Fragment("count_line", {{"ITEMS", items}}); }
inline std::string BackHead(int seconds) {
  return Fragment("back_head", {{"SECONDS", std::to_string(seconds)}, {"MILLISECONDS", std::to_string(seconds * 1000)}});
}

// The pages of the file serving, the zip job and the download.
inline std::string ZipWait(const std::string& album) { return Fragment("zip_wait", {{"ALBUM", album}}); }
inline std::string ZipReady(const std::string& link, const std::string& text, const std::string& size) {
  return Fragment("zip_ready", {{"LINK", link}, {"NAME", text}, {"SIZE", size}});
}
inline std::string ZipFailed(const std::string& album) { return Fragment("zip_failed", {{"ALBUM", album}}); }
inline std::string ZipRefused(const std::string& album, const std::string& why) {
  return Fragment("zip_refused", {{"ALBUM", album}, {"WHY", why}});
}
inline const std::string kInvalidDownload = Fragment("invalid_download");
inline const std::string kDownloadsDisabled = Fragment("downloads_disabled");
inline const std::string kNotFound = Fragment("not_found");
// While the media database is built, with the playlists found so far.
inline std::string Building(int found) { return Fragment("building", {{"COUNT", std::to_string(found)}}); }

// The menu pieces.
inline const std::string kGuestLinks = Fragment("menu_login");
inline const std::string kLogout = Fragment("menu_logout");
inline const std::string kAdminLinks = Fragment("menu_admin");
inline const std::string kEveryLevel = Fragment("menu_every_level");
inline const std::string kShow = Fragment("menu_show");
inline const std::string kHome = Fragment("menu_home");

inline std::string Latest(int n) { return Fragment("menu_latest", {{"COUNT", std::to_string(n)}}); }
inline std::string Random(int n) { return Fragment("menu_random", {{"COUNT", std::to_string(n)}}); }
inline std::string Bold(const std::string& name) { return Fragment("menu_name", {{"NAME", name}}); }

// Each key's default: what a settings file that holds none of them gives.
inline TSettingsValues MissingKeySettings() {
  return ReadSettingsFile(test::make_scratch_folder("settings") + "Tarvel.ini");
}

inline void WriteFile(const std::string& windows_path, const std::string& bytes) {
  std::ofstream(test::native(windows_path), std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& windows_path) {
  std::ifstream in(test::native(windows_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A request as the server reads it: the server's own reading of a GET from 127.0.0.1 of the path (as
// it goes on the wire, escapes and all) with the query, then the session it belongs to, without the
// session's record (PluginFixture::Request adds that). A request that the server would not hand over
// at all fails the test.
platform::HttpRequest MakeRequest(const std::string& session_id, const std::string& document = "/",
                                  const std::string& query = "", const std::string& method = "GET");
// The same of a browser's form POST of the text to the path.
platform::HttpRequest MakePost(const std::string& session_id, const std::string& document, const std::string& form);

// A browser on loopback: it sends the session cookie it was given and takes a new one when offered.
struct Browser {
  unsigned short port = 0;
  std::string cookie;
  std::string local_address = "127.0.0.1";
  int timeout_ms = 10000;

  test::HttpReply Call(const std::string& method, const std::string& target, const std::string& body = "") {
    test::HttpCall call;
    call.method = method;
    call.target = target;
    call.cookie = cookie;
    call.body = body;
    call.local_address = local_address;
    call.timeout_ms = timeout_ms;
    if (method == "POST") call.content_type = "application/x-www-form-urlencoded";
    test::HttpReply reply = test::http_call(port, call);
    const std::string offered = reply.cookie("IDHTTPSESSIONID");
    if (!offered.empty()) cookie = offered;
    return reply;
  }
  test::HttpReply Get(const std::string& target) { return Call("GET", target); }
  test::HttpReply Post(const std::string& target, const std::string& body) { return Call("POST", target, body); }
};

#ifndef _WIN32
// The browser's GET of a target that a pipe (a Windows path) answers, as it must: at once, without
// waiting for a writer; took is how long it took. A reader held in the pipe's open is let go after it,
// so a test of a server that waits there still ends.
inline test::HttpReply GetServedByPipe(Browser& browser, const std::string& target, const std::string& pipe,
                                       std::chrono::steady_clock::duration& took) {
  const std::string native = test::native(pipe);
  EXPECT_EQ(::mkfifo(native.c_str(), 0600), 0) << native;
  browser.timeout_ms = 5000;
  const auto start = std::chrono::steady_clock::now();
  test::HttpReply reply = browser.Get(target);
  took = std::chrono::steady_clock::now() - start;
  const int writer = ::open(native.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  return reply;
}
#endif

class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::make_scratch_folder("plugin");
    SetFolders(folder, folder);
    ReplaceSettings(MissingKeySettings());
    ReplaceUsers({});
    DatabaseBuilding = false;
    ResultCount = 0;
    state = std::make_unique<TPluginState>(folder + "Tarvel.log", [this] { return started + ahead.load(); });
    form = std::make_unique<TFormMain>(*state);
    form->SetLatestLimit(20);
  }

  void TearDown() override {
    form.reset();
    sessions.clear();
    state.reset();
    DatabaseBuilding = false;
    ReplaceUsers({});
    ReplaceSettings(LoadTimeSettings());
  }

  // The form's own server on loopback, at a port that was free a moment ago.
  unsigned short StartServer() {
#ifdef _WIN32
    _putenv_s("TARVEL_HTTP_BIND", "127.0.0.1");
#else
    setenv("TARVEL_HTTP_BIND", "127.0.0.1", 1);
#endif
    for (int attempt = 0; attempt < 5; ++attempt) {
      unsigned short port = 0;
      {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
      }
      form->SetServerPort(port);
      if (!form->StartServer()) return port;
    }
    ADD_FAILURE() << "no free port for the server";
    return 0;
  }

  // The request as the server hands it over, with its session's record: made from the first request
  // that names the session, as the server makes it, and kept for the later ones.
  platform::HttpRequest WithSession(platform::HttpRequest request) {
    std::shared_ptr<TUserSession>& record = sessions[request.session_id];
    if (!record) record = std::make_shared<TUserSession>(request, state->Archives, state->LoginThrottle);
    request.session = record;
    return request;
  }
  platform::HttpRequest Request(const std::string& session_id, const std::string& document = "/",
                                const std::string& query = "", const std::string& method = "GET") {
    return WithSession(MakeRequest(session_id, document, query, method));
  }
  platform::HttpRequest Post(const std::string& session_id, const std::string& document, const std::string& form) {
    return WithSession(MakePost(session_id, document, form));
  }
  // The session's record; a session that made no request yet starts with a plain one.
  TUserSession& Session(const std::string& session_id) { return SessionOf(Request(session_id)); }

  // The snapshot that the pages of a request of the session read now, with the home menu's parts.
  TPageSnapshot SnapshotOf(const std::string& session_id) {
    return TakeSnapshot(*state, Settings(), Session(session_id).View(), true);
  }

  // The dispatcher's answer, as the form's server would give it to the request.
  platform::HttpResponse Dispatch(const platform::HttpRequest& request) {
    platform::HttpResponse response;
    DispatchRequest(*state, form->Handle(), request, response);
    return response;
  }

  // What the server sends of the dispatcher's answer: the served file read from its handle to its end
  // (nothing for HEAD), else the page; then the handle is closed and after_sent runs, as the server
  // does once an answer is out. Cut short: the client went after the first piece of a served file.
  static test::HttpReply Sent(platform::HttpResponse response, bool head = false, bool cut_short = false) {
    test::HttpReply reply;
    reply.status = response.status;
    if (response.served_file_handle) {
      char piece[65536];
      std::error_code failed;
      for (std::int64_t got; !head && (got = response.served_file_handle->read(piece, sizeof piece, failed)) > 0;) {
        reply.body.append(piece, static_cast<std::size_t>(got));
        if (cut_short) break;
      }
      response.served_file_handle.reset();
    } else if (!head) {
      reply.body = response.content_text;
    }
    if (response.after_sent) response.after_sent(!cut_short);
    return reply;
  }

  Browser NewBrowser(unsigned short port) {
    Browser browser;
    browser.port = port;
    return browser;
  }

  std::vector<std::string> LogFileLines() {
    std::vector<std::string> lines;
    const std::string text = ReadFile(folder + "Tarvel.log");
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find("\r\n", pos);
      lines.push_back(text.substr(pos, end - pos));
      if (end == std::string::npos) break;
      pos = end + 2;
    }
    return lines;
  }

  // The plug-in's clock (the throttle of failed log-ins, the shared playlist, the zip jobs' waits for
  // Kofter) stands still unless a test moves it.
  void Advance(std::chrono::steady_clock::duration by) { ahead = ahead.load() + by; }

  std::string folder;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> ahead{std::chrono::steady_clock::duration::zero()};
  std::map<std::string, std::shared_ptr<TUserSession>> sessions;  // those of the test's own requests
  std::unique_ptr<TPluginState> state;
  std::unique_ptr<TFormMain> form;
};

}  // namespace tarvel::plugin::testing
