// A program for the program-start tests, built on the same layer as the programs it stands for. It
// writes the command line it was given, as the layer reads it, to the file that TARVEL_PROBE_OUTPUT
// names, then keeps running while the file that TARVEL_PROBE_HOLD names exists (a minute at most).
#include <chrono>
#include <cstdlib>

#include "../support/eventually.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"

int main() {
  namespace platform = tarvel::platform;
  if (const char* output = std::getenv("TARVEL_PROBE_OUTPUT"))
    (void)platform::write_file_replacing(output, platform::process_command_line());
  if (const char* hold = std::getenv("TARVEL_PROBE_HOLD"))
    tarvel::test::eventually([hold] { return !platform::file_exists(hold); }, std::chrono::minutes(1));
  return 0;
}
