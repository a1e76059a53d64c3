/*
 * Plays one FTP control connection. After the greeting, a loop reads one CRLF-ended command at a
 * time, splits it at the first blank into verb and argument, and answers by the fake's settings.
 * The loop ends when the client closes, sends QUIT, or is given a password reply that does not
 * start with 2. serve copies the fake into the server, so changes made to the fake afterwards do
 * not reach a running server.
 */
#include "ftp_fake.h"

namespace tarvel::test {

void FtpFake::play(Conversation& client) const {
  auto reply = [&](const std::string& text) { client.write(text + eol); };
  // The multi-line greeting mixes a CRLF and a bare LF between its lines, whatever eol is.
  if (multi_line_greeting)
    reply("220-Welcome\r\n220-to the version\n220 server.");
  else
    reply("220 Ready.");
  for (;;) {
    std::string line = client.read_until("\r\n");
    // Empty means the client closed with nothing more sent.
    if (line.empty()) return;
    // Drops the CRLF that read_until leaves on the line.
    line.resize(line.size() - 2);
    const std::size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (verb == "USER") {
      reply("331 Password, please.");
    } else if (verb == "PASS") {
      reply(password_reply);
      if (password_reply[0] != '2') return;
    } else if (verb == "CWD") {
      reply(argument == folder ? "250 Done." : "550 No such folder.");
    } else if (verb == "TYPE") {
      reply("200 Type set to " + argument + ".");
    } else if (verb == "FEAT") {
      reply(offers_epsv ? "211-Features:" + eol + " EPSV" + eol + " SIZE" + eol + "211 End" : "211 End");
    } else if (verb == "EPSV" && refuses_epsv) {
      reply("500 no EPSV");
    } else if (verb == "EPSV" || verb == "PASV") {
      // Each EPSV or PASV opens a fresh data listener. The PASV reply splits its port into two
      // bytes, so 50000 gives 195,80.
      const unsigned short data_port = client.listen_data();
      if (verb == "EPSV")
        reply("229 Extended passive (|||" + std::to_string(data_port) + "|)");
      else
        reply("227 Passive (" + pasv_address + "," + std::to_string(data_port / 256) + "," +
              std::to_string(data_port % 256) + ")");
    } else if (verb == "RETR") {
      // The data connection is accepted before the name is checked, so a client that connects for
      // a missing file is still taken and then dropped.
      auto data = client.accept_data();
      if (argument != file) {
        reply("550 " + argument + ": No such file.");
        continue;
      }
      reply("150 Opening BINARY connection.");
      if (data) {
        data->write(contents.substr(0, 1));
        // The first byte goes out before the stall, so the client sees the transfer begin and then
        // wait.
        if (stall.count()) client.pause(stall);
        if (contents.size() > 1) data->write(contents.substr(1));
      }
      // Closing the data connection before 226 gives the client end-of-file before the completion
      // reply.
      data.reset();
      reply("226 Transfer complete.");
    } else if (verb == "QUIT") {
      reply("221 Bye.");
      return;
    } else {
      reply("502 Not implemented.");
    }
  }
}

ScriptedServer FtpFake::serve() const {
  return ScriptedServer([fake = *this](Conversation& client) { fake.play(client); });
}

ScriptedServer endless_greeting(const std::string& line, std::chrono::milliseconds between) {
  return ScriptedServer([line, between](Conversation& client) {
    // Stops after 256 MiB or at the first write that fails because the client has gone.
    for (std::size_t sent = 0; sent < (256u << 20) && client.write(line); sent += line.size()) client.pause(between);
  });
}

}  // namespace tarvel::test
