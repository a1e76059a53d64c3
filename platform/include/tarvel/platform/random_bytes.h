#pragma once
// Random bytes from the operating system's cryptographic source, for identifiers that must not be
// guessed (session identifiers).
#include <cstddef>

namespace tarvel::platform {

// Fills the buffer; throws std::system_error when the source fails.
void random_bytes(void* buffer, std::size_t size);

}  // namespace tarvel::platform
