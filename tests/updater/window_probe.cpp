// window_probe: waits for a shown top-level window of the given title, then saves what the screen shows
// of it as a PNG file. Prints "saved <width>x<height>", or "no window".
//   window_probe <title> <png path> <seconds to wait>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../support/eventually.h"
#include "../support/window_image.h"
#include "tarvel/platform/top_level_windows.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  namespace p = tarvel::platform;
  const bool saved = tarvel::test::eventually(
      [&] {
        p::WindowHandle window = p::find_top_level_window(argv[1]);
        return window && p::window_visible(window) && tarvel::test::save_window_image(window, argv[2]);

      },
      std::chrono::seconds(std::atoi(argv[3])), std::chrono::milliseconds(100));
  std::printf(saved ? "saved\n" : "no window\n");
  return saved ? 0 : 1;
}
