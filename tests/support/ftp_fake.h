#pragma once
// A small FTP server for tests, played on a ScriptedServer: an anonymous log-in, one folder, one file
// over a passive data connection (PASV, or EPSV where it offers it), and what a test changes of it.
#include <chrono>
#include <string>

#include "scripted_server.h"

namespace tarvel::test {

struct FtpFake {
  std::string eol = "\r\n";  // ends every reply
  bool multi_line_greeting = false;
  bool offers_epsv = false;
  bool refuses_epsv = false;  // lists EPSV among its features, yet answers it 500
  std::string pasv_address = "127,0,0,1";  // what the PASV reply names
  std::string password_reply = "230 Logged in.";
  std::string folder = "pub/v";       // the only folder that CWD enters
  std::string file = "update.txt";    // the only file it has
  std::string contents = "1.10\r\n";
  std::chrono::milliseconds stall{0};  // after the first byte of data, nothing for so long

  // The server's side of one control connection; what the client sent is in ScriptedServer::received().
  void play(Conversation& client) const;
  // A server that plays this one for every connection.
  ScriptedServer serve() const;
};

// A server whose greeting never ends: the line again and again (at most 256 MiB), a pause after each.
ScriptedServer endless_greeting(const std::string& line, std::chrono::milliseconds between = {});

}  // namespace tarvel::test
