#pragma once
// Asio's error codes as the layer's (errors.h): the system's own numbers (errno on POSIX, Windows
// numbers on Win32) and errno values of the generic category become Windows numbers.
#include <system_error>

#include <boost/system/error_code.hpp>

namespace tarvel::platform::detail {

std::error_code layer_code(const boost::system::error_code& error);
// The same for a failure that Asio threw as a std::system_error.
std::error_code layer_code(const std::error_code& error);

}  // namespace tarvel::platform::detail
