#pragma once
// The application of a program with forms, as the class library has it: a title, and a top-level window
// of its own that carries the program's task-bar button (the forms are owned by it, so they have none),
// and the general report of an error that no handler caught.
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// The title of the application window, and the caption of the error report. Empty until set.
void set_application_title(const std::string& title);
std::string application_title();

// The application window, made on first use by the calling thread (the program's main thread) and
// shown, without taking the focus, so that it has its task-bar button. It is 0 by 0 pixels: the button
// is all that shows of it.
WindowHandle application_window();
// Gone again (tests); the next use makes a new one.
void destroy_application_window();

// A stop-icon box owned by the application window: the error's text followed by ".", captioned with
// the application's title.
void report_application_error(const std::string& text);

}  // namespace tarvel::platform
