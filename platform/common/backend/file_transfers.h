#pragma once
// The backends' side of OpenFile's reads and writes: one system call on an open handle.
#include <cstdint>
#include <system_error>

namespace tarvel::platform::detail {

// The bytes that one call moved (a read gives 0 at the end of the file), or 0 and the code of the
// failure.
std::int64_t read_some(std::intptr_t handle, void* buffer, std::int64_t count, std::error_code& error);
std::int64_t write_some(std::intptr_t handle, const void* buffer, std::int64_t count, std::error_code& error);

}  // namespace tarvel::platform::detail
