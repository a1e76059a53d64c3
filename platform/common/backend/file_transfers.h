#pragma once
// The backends' side of OpenFile's reads and writes: one system call on an open handle.
#include <cstdint>
#include <system_error>

namespace tarvel::platform::detail {

// The bytes that one call moved (a read gives 0 at the end of the file), or 0 and the code of the
// failure. at_end: the write goes to the end of the file as it is then (Win32 asks so of the call;
// on POSIX the descriptor carries O_APPEND already).
std::int64_t read_some(std::intptr_t handle, void* buffer, std::int64_t count, std::error_code& error);
std::int64_t write_some(std::intptr_t handle, const void* buffer, std::int64_t count, bool at_end,
                        std::error_code& error);
// The handle's writes go to the end of the file from now on, where the system keeps that with the
// handle (POSIX); nothing on Win32, where each write asks for it.
std::error_code set_appending(std::intptr_t handle);

}  // namespace tarvel::platform::detail
