// window_probe: waits for a shown top-level window of the given title, then saves what the screen shows
// of it as a PNG file. Prints "saved <width>x<height>", or "no window".
//   window_probe <title> <png path> <seconds to wait>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tarvel/platform/top_level_windows.h"
#include "tarvel/platform/window_image.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  namespace p = tarvel::platform;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  while (std::chrono::steady_clock::now() < end) {
    p::WindowHandle window = p::find_top_level_window(argv[1]);
    if (window && p::window_visible(window) && p::save_window_image(window, argv[2])) {
      std::printf("saved\n");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("no window\n");
  return 1;
}
