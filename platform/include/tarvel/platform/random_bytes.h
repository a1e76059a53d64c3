#pragma once
// Random bytes from the operating system's cryptographic source, for identifiers that must not be
// guessed (session identifiers).
#include <cstddef>
#include <system_error>

namespace tarvel::platform {

// Fills the buffer, or gives the code of the source's failure (the buffer then holds nothing to use).
[[nodiscard]] std::error_code random_bytes(void* buffer, std::size_t size);

}  // namespace tarvel::platform
