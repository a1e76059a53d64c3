#pragma once
// An open file by Windows path, with Win32's access and share modes. Failures are codes of errors.h;
// an open that the sharing of another handle refuses is sharing_violation.
//
// POSIX has no share modes; the layer gives the closest it can. Every handle of this class announces
// its access and the sharing it grants through open-file-description locks on four bytes far beyond any
// data (offsets 2^62 to 2^62+3), and an open or create that Win32 would refuse because of a handle that
// is already open fails, whether that handle is in this process or another one. These locks bind only
// the programs built on this layer: other programs, and deletion or renaming of the file, are not held
// back, and a check races with an open made at the same instant.
#include <cstdint>
#include <string>
#include <system_error>

namespace tarvel::platform {

enum class FileAccess { read, write, read_write };

// What others may do with the file while it is open. read_delete: read it, and rename or delete it
// (which POSIX never holds back); on Win32 a file deleted while open may keep its name until its last
// handle is closed, one renamed away frees the name at once.
enum class FileShare { none, read, write, read_write, read_delete };

class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Creates the file, or empties an existing one, open for reading and writing and shared with nobody.
  [[nodiscard]] std::error_code create(const std::string& path);
  // Creates the file, or empties an existing one, with the access and sharing given (CreateFile with
  // CREATE_ALWAYS). A file that others hold open against that sharing stays as it was.
  [[nodiscard]] std::error_code create(const std::string& path, FileAccess access, FileShare share);
  // Opens an existing file. The open itself never waits: a pipe without a writer or a device opens at
  // once (on POSIX with O_NONBLOCK for the open alone), so that is_regular_file can be asked.
  [[nodiscard]] std::error_code open(const std::string& path, FileAccess access, FileShare share);
  // As open, but never through a symbolic link or a junction in the path's last part: such a name
  // opens nothing and gives access_denied (POSIX O_NOFOLLOW; Win32 the link's own handle, whose
  // reparse-point attribute refuses it), so a file swapped for a link is not read from where it leads.
  [[nodiscard]] std::error_code open_unlinked(const std::string& path, FileAccess access, FileShare share);
  // Opens an existing file for reading and writing, shared with nobody, as a scratch file that goes
  // however the process ends: deleted when its handle closes on Win32; on POSIX its name is removed
  // at once and the file lives on only in the handle.
  [[nodiscard]] std::error_code open_scratch(const std::string& path);
  void close();
  bool is_open() const { return handle_ != kClosed; }
  // The open handle is a file of a disk, not a pipe, a device or a socket (fstat, GetFileType): asked
  // of the handle itself, so no other file can take its name's place in between.
  bool is_regular_file() const;

  // The bytes moved: all of them, fewer at the end of the file (reading), or fewer and the code of the
  // failure that stopped them.
  [[nodiscard]] std::int64_t read(void* buffer, std::int64_t count, std::error_code& error);
  [[nodiscard]] std::int64_t write(const void* buffer, std::int64_t count, std::error_code& error);
  // Origin 0 the start, 1 the current position, 2 the end. The new position, or -1 and the code.
  [[nodiscard]] std::int64_t seek(std::int64_t offset, int origin, std::error_code& error);
  [[nodiscard]] std::int64_t size(std::error_code& error);  // -1 and the code when it cannot be read
  // The file ends at the size (cut or extended); the position moves to the size.
  [[nodiscard]] std::error_code set_size(std::int64_t size);
  // From now on until the handle closes, every write goes to the end of the file as it is at that
  // moment, whoever moved it (POSIX: O_APPEND; Win32: each write at the end-of-file offset): a write
  // after someone else cut the file leaves no gap before it.
  [[nodiscard]] std::error_code set_appending();
  // What was written reaches the disk (FlushFileBuffers, fsync).
  [[nodiscard]] std::error_code flush_to_disk();
  // Last write time in 100-nanosecond ticks since 1 January 1601, UTC; 0 and the code when it cannot
  // be read.
  [[nodiscard]] std::uint64_t write_time(std::error_code& error);
  // The size and the last write time together, in one call to the system.
  [[nodiscard]] std::error_code size_and_write_time(std::int64_t& size, std::uint64_t& ticks);
  // The same, and how many names the file has: 0 once it was deleted or replaced under its name while
  // open (on POSIX; Win32 lets nobody delete a file that a handle without delete sharing holds).
  [[nodiscard]] std::error_code size_and_write_time(std::int64_t& size, std::uint64_t& ticks, std::uint32_t& links);

 private:
  [[nodiscard]] std::error_code open_existing(const std::string& path, FileAccess access, FileShare share,
                                              bool follow_links);

  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  std::intptr_t share_lock_ = kClosed;  // POSIX: a write-only handle's own descriptor for the share-mode locks
  bool appending_ = false;              // set_appending: every write asks for the end
};

}  // namespace tarvel::platform
