#pragma once
// What each system needs of the HTTP server's sockets: the listening ones, the descriptors that its
// connections take, and how far a client has taken what was written to it.
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace tarvel::platform::detail {

// How many sockets listen on the server's port for that many I/O threads. POSIX: one per thread, the
// system spreading the new connections among them (SO_REUSEPORT), so a connection is read on the
// thread that accepted it. Win32: one, which hands the connections out.
std::size_t listening_sockets(std::size_t io_threads);

// Win32: no other socket may take the port while it is listened on, whatever options that socket
// sets (SO_EXCLUSIVEADDRUSE), so a port that another program holds fails the start. POSIX: a restart
// may take a port whose old connections still linger (SO_REUSEADDR); a live listener still keeps it.
// `shared`: the socket is one of several listening on the port (POSIX only).
std::error_code prepare_listen_socket(std::uintptr_t native_socket, bool shared);

// How many descriptors the process may hold open (POSIX: the soft limit), so that connections can be
// kept below it; no limit on Win32.
std::size_t descriptor_budget();
// How many the process holds now (POSIX); 0 on Win32, where sockets count against no such limit.
std::size_t descriptors_in_use();

// How many of the bytes written to a connected socket its client has not acknowledged yet (Linux:
// SIOCOUTQ), so that what a slow client takes can be told from what the system buffers for it; false
// where the system does not tell (Win32), and the bytes written then count as taken.
bool unacknowledged_bytes(std::uintptr_t native_socket, std::uint64_t& bytes);

// A descriptor held in reserve (POSIX), let go for the moment it takes to accept a connection, answer
// it and close it when the process has no other to give, so that a client past the limit is told so
// rather than left waiting. Win32 keeps none.
class SpareDescriptor {
 public:
  SpareDescriptor();
  ~SpareDescriptor();
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // Frees the reserve; false when none was held.
  bool release();
  // Takes one into reserve again, when the system gives it.
  void restore();
  // Holds this descriptor (a refused connection's socket, shut down) as the reserve, so that no other
  // thread can take the number in between; the reserve must be free.
  void keep(std::intptr_t descriptor);
  // No reserve is held where one should be: another thread took its number while it was let go.
  bool missing() const;

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace tarvel::platform::detail
