/*
 * Turns the error codes that Asio gives, as Boost or standard codes, into codes of the layer's own
 * category, so callers get Windows numbers whatever the platform.
 */
#include "asio_errors.h"

#include "backend/native_errors.h"
#include "tarvel/platform/errors.h"

namespace tarvel::platform::detail {

std::error_code layer_code(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category()) return from_native_error(error.value());
  if (error.category() == boost::system::generic_category())
    return system_error_code(windows_error_of_errno(error.value()));
  // Any other category, such as Asio's own, has no Windows number to map to.
  return SystemError::general_failure;
}

std::error_code layer_code(const std::error_code& error) {
  if (error.category() == system_error_category()) return error;
  if (error.category() == std::system_category()) return from_native_error(error.value());
  // Whatever else remains is read as an errno value.
  return system_error_code(windows_error_of_errno(error.value()));
}

}  // namespace tarvel::platform::detail
