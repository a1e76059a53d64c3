// A program for the program-start tests, built on the same layer as the programs it stands for. It
// writes the command line it was given, as the layer reads it, to the file that TARVEL_PROBE_OUTPUT
// names, then keeps running while the file that TARVEL_PROBE_HOLD names exists (a minute at most).
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"

int main() {
  namespace platform = tarvel::platform;
  if (const char* output = std::getenv("TARVEL_PROBE_OUTPUT"))
    platform::write_file_replacing(output, platform::process_command_line());
  if (const char* hold = std::getenv("TARVEL_PROBE_HOLD")) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (platform::file_exists(hold) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
