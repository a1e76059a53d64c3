#pragma once
// A server on 127.0.0.1 that plays a script for each connection it accepts, on a thread of its own,
// and keeps what the clients sent: enough to see the exact bytes a client writes and to answer it in
// any shape (cut short, in slow pieces, never). Every wait has a bound, so a test never hangs on it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tarvel::test {

// One accepted connection, as the script sees it.
class Conversation {
 public:
  virtual ~Conversation() = default;
  // Reads until the text has come (it is included) or the client closes; what came, either way.
  virtual std::string read_until(const std::string& text) = 0;
  // False when not all of the bytes went out: the client has gone.
  virtual bool write(const std::string& bytes) = 0;
  virtual void pause(std::chrono::milliseconds time) = 0;
  // Ends the connection with a reset (RST) in place of an orderly close, as a server that fails does.
  virtual void reset() = 0;
  // A second listener on 127.0.0.1 for a data connection (FTP): its port, then accept_data.
  virtual unsigned short listen_data() = 0;
  virtual std::unique_ptr<Conversation> accept_data() = 0;
};

class ScriptedServer {
 public:
  using Script = std::function<void(Conversation& client)>;
  // Listens at once; each accepted connection runs the script, then is closed.
  explicit ScriptedServer(Script script);
  // Closes everything and waits for the scripts to end.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  unsigned short port() const;
  int connections() const;    // accepted so far
  std::string received() const;  // every byte read by the scripts, in order

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on.
unsigned short closed_port();

}  // namespace tarvel::test
