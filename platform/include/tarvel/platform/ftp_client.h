#pragma once
// One file fetched over FTP on the calling thread: connect, log in, change to the folder when one is
// given, binary transfer type, a passive data connection (EPSV when the server lists it among its
// features and takes it, else PASV), RETR into the local file, QUIT. Replies may end in CR LF or in a
// bare LF and may span several lines; one command's whole reply may hold at most 64 KiB in at most 1000
// lines, or it is a bad reply. NUL bytes in a reply are dropped, and a message quotes at most 64
// characters of a value from outside (a reply that is no FTP, a host or file name). The data connection always goes to the address of the control connection,
// whatever address a PASV reply names, so a server cannot point the client at a third machine.
//
// The client waits in short rounds and calls on_idle between them, so a program with one thread can
// keep handling its window messages during the transfer.
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

namespace tarvel::platform {

// The client's failures. A refusal by the server carries its reply code (530, 550, ...), and the time
// without progress the code 426; the system's own errors (a refused connection) stay the system's.
enum class FtpClientError {
  host_not_found = 1,
  closed = 2,        // the server closed the connection in the middle
  bad_reply = 3,     // a reply that is not FTP, or a passive reply without a port
  local_file = 4,    // the local file cannot be created or written
  too_large = 5,     // the file is larger than max_file_size
  timed_out = 426,
};
const std::error_category& ftp_client_category();
[[nodiscard]] std::error_code make_error_code(FtpClientError error);

class FtpClient {
 public:
  std::string host_name;  // a name or an address, or "host:port"
  std::uint16_t port = 21;
  std::string user_name = "anonymous";
  std::string password;
  std::string host_dir_name;   // empty: no change of folder
  std::string host_file_name;
  std::string local_file_name;  // a Windows path; created (or emptied) once the server starts sending,
                                // and held for exclusive use while it is written
  int timeout_seconds = 60;     // without a byte received, the download is abandoned
  int total_timeout_seconds = 0;  // the whole download, connection to goodbye, at most this long; 0: no bound
  std::uint64_t max_file_size = 0;  // more bytes than this fail the download, and none of them is written;
                                    // 0: no bound

  // Each piece of data that arrives, with the count received so far.
  std::function<void(std::uint64_t received)> on_progress;
  std::function<void()> on_idle;

  // The whole download. Afterwards error_message() is empty on success, else the text of the
  // failure: the server's reply line, "426 Timeout" (after the whole download's bound, with the time
  // after it), or what went wrong on this side.
  [[nodiscard]] std::error_code download();
  const std::string& error_message() const { return error_message_; }

 private:
  std::string error_message_;
};

}  // namespace tarvel::platform

namespace std {
template <> struct is_error_code_enum<tarvel::platform::FtpClientError> : true_type {};
}  // namespace std
