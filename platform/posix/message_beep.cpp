/*
 * Rings the terminal bell, but only when standard error is a terminal.
 */
#include <unistd.h>

#include <cstdio>

#include "tarvel/platform/message_hook.h"

namespace tarvel::platform {

void message_beep() {
  if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

}  // namespace tarvel::platform
