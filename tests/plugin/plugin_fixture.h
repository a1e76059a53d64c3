#pragma once
// A main form in a scratch data folder with the settings' defaults, a fresh session list, and, when a
// test asks for it, the form's real server on 127.0.0.1 with a client that keeps its session cookie.
#include <chrono>
#include <cstdlib>
#include <fstream>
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
#include "plugin/pages/listing_pages.h"
#include "plugin/server/form_main.h"
#include "plugin/server/request_dispatcher.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/http_server.h"
#include "test_support.h"

namespace tarvel::plugin::testing {

// The content type of every page: HTML in the code page that the plug-in writes its text in.
inline const std::string kPageType = "text/html; charset=" + platform::ansi_charset();

// The page pieces with the settings' defaults, as the browser receives them.
inline const std::string kPlainHead =
    "<HTML><title>Tarvel by brakenfold</title><BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\" LINK=\"#0000FF\" "
    "ALINK=\"#0000FF\" VLINK=\"#0080FF\"><font face=\"Arial, Helvetica, sans-serif\"><font size = 5><b><em>Tarvel"
    "</em></b></font> by brakenfold<br><br>";
inline const std::string kFooter =
    "<br><br><font size=\"1\"><a href=\"http://tarvel.example/\" target=\"_blank\">v2.1 by brakenfold</a>"
    "</font>";
inline const std::string kClosingTags = "</font></body></html>";
inline const std::string kUnauthorised =
    "<h2>Unauthorised Access Error!</h2>You do not have the user rights to access this area. Please contact the "
    "<b><em>Tarvel</em></b> admin if you think this is a mistake.<br><br>";

// The head of the pages that reload "/" after a second.
inline const std::string kRefreshHomeHead =
    "<HTML><head><meta http-equiv=\"refresh\" content=\"1; url=/\"><title>Tarvel by brakenfold</title></head><BODY "
    "BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\" LINK=\"#0000FF\" ALINK=\"#0000FF\" VLINK=\"#0080FF\"><font face=\"Arial, "
    "Helvetica, sans-serif\"><font size = 5><b><em>Tarvel</em></b></font> by brakenfold<br><br>";

// The pages of the file serving, the zip job and the download.
inline std::string ZipWait(const std::string& album) {
  return kRefreshHomeHead + "Please wait while we create a zip for <strong>" + album +
         "</strong>.<br><em>This can take a few minutes.</em><br>You will automatically be shown the download link "
         "once we have completed the process.<br>";
}
inline std::string ZipReady(const std::string& link, const std::string& text, const std::string& size) {
  return kPlainHead + "<BR>Your zip file is ready to download. Click the link to start your download. <a "
         "href=\"/download/" + link + "\">" + text + "</a> <em>(" + size + ")</em><br><BR><BR><STRONG>Once you click "
         "the download link, the file will no longer be available. You will have to go through the Generate Zip "
         "process again.</STRONG><br><br><input name=\"BUTTON\" type=\"BUTTON\" onClick=\"javascript:window.close()\" "
         "value=\"Close Page\"><br><br><h5><a href=\"http://tarvel.example/\" target=\"_blank\">v2.1 by brakenfold</a>"
         "</h5><br>";
}
inline const std::string kInvalidDownload =
    kPlainHead + "<h2>Invalid Download.</h2>The download you specified either does not exist or is invalid.<br>Contact "
    "the <b><em>Tarvel</em></b> admin for more information.</font>";
inline const std::string kDownloadsDisabled =
    "<h2>Downloads Disabled.</h2>The <b><em>Tarvel</em></b> admin has chosen to disable downloads.<br><br>";
inline const std::string kNotFound =
    kPlainHead + "<h2>Access Denied.</h2><h5><a href=\"http://tarvel.example/\" target=\"_blank\">v2.1 by "
    "brakenfold</a></h5><br><br>The file you requested was not found. This could be because the server is out of disk "
    "space or the admin has not set the appropriate rights to save files.<br>Contact the admin for futher "
    "information..</font>";

// The menu pieces.
inline const std::string kGuestLinks = "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=login\">-LOGIN-</a><br>";
inline const std::string kLogout = "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=logout\">-LOGOUT-</a><br>";
inline const std::string kAdminLinks =
    "<br>&nbsp;&nbsp;&nbsp;<a href=\"/a?act=rebuild\">-Rebuild Database-</a><br><br>Navigation: -<br>"
    "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=prev\">-PREV-</a>&nbsp;<a href=\"/a?act=play\">-PLAY-</a>&nbsp;<a "
    "href=\"/a?act=pause\">-PAUSE-</a>&nbsp;<a href=\"/a?act=next\">-NEXT-</a><br>";
inline const std::string kEveryLevel =
    "<br>&nbsp;&nbsp;&nbsp;<a href=\"/a?act=spl\">-Show Current Play List-</a><br><br>&nbsp;&nbsp;&nbsp;<a "
    "href=\"/a?act=monitor\">-MONITOR-</a><br><br>Search for an Artist/Album<br><form method=url action=\"/a\">"
    "&nbsp;&nbsp;&nbsp;<input type=text name=s width=100>&nbsp;&nbsp;&nbsp;<input type=submit value=\"search\">"
    "</form><br>";
inline const std::string kShow =
    "Show...<br>&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showalldate\">-All - Newest First-</a><br>&nbsp;&nbsp;&nbsp;<a "
    "href=\"/a?s=*\">-All - Alphabetical-</a><br>";
inline const std::string kHome = "&nbsp;&nbsp;&nbsp;<a href=\"/\">-HOME-</a>";

inline std::string Latest(int n) {
  return "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showlatest\">-Latest " + std::to_string(n) + "-</a><br>";
}
inline std::string Random(int n) {
  return "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showrandom\">-Random " + std::to_string(n) + "-</a><br>";
}
inline std::string Bold(const std::string& name) { return "&nbsp;&nbsp;&nbsp;<strong>" + name + "</strong>"; }

inline void WriteFile(const std::string& windows_path, const std::string& bytes) {
  std::ofstream(test::native(windows_path), std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& windows_path) {
  std::ifstream in(test::native(windows_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A request as the server hands it over: the server's own reading of a GET from 127.0.0.1 of the path
// (as it goes on the wire, escapes and all) with the query, then the session it belongs to. A request
// that the server would not hand over at all fails the test.
platform::HttpRequest MakeRequest(const std::string& session_id, const std::string& document = "/",
                                  const std::string& query = "");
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
    UserSessions = std::make_unique<TUserSessions>();
    form = std::make_unique<TFormMain>();
    form->SetLatestLimit(20);
  }

  void TearDown() override {
    form.reset();
    UserSessions.reset();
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

  // What the dispatcher gives the pages for a request of the session now.
  TPageContext ContextOf(const std::string& session_id) { return PageContextOf(*form, MakeRequest(session_id)); }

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

  std::string folder;
  std::unique_ptr<TFormMain> form;
};

}  // namespace tarvel::plugin::testing
