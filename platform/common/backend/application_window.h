#pragma once
// The backend's side of the application window.
#include <string>

namespace tarvel::platform::detail {

// Gives an existing application window the new title; nothing when there is none yet.
void retitle_application_window(const std::string& title);

}  // namespace tarvel::platform::detail
