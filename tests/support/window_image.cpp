/*
 * Saves what the screen shows under a window as a PNG. The screen pixels in the window's rectangle
 * are copied into a memory bitmap, read back as top-down 24-bit rows, reordered from BGR to RGB
 * and passed to write_png. Each GDI object it makes is released before the rows are checked. Other
 * platforms return false.
 */
#include "window_image.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "png_writer.h"
#endif

namespace tarvel::test {

#ifdef _WIN32
bool save_window_image(platform::WindowHandle window, const std::string& png_path) {
  HWND handle = static_cast<HWND>(window);
  if (!handle || !IsWindow(handle)) return false;
  RECT rect{};
  GetWindowRect(handle, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // CAPTUREBLT also copies layered windows lying over the rectangle.
  BOOL copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT);
  SelectObject(memory, previous);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
  std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  std::vector<unsigned char> bgr(stride * static_cast<std::size_t>(height));
  int rows = copied ? GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), bgr.data(), &info, DIB_RGB_COLORS) : 0;
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = bgr[static_cast<std::size_t>(y) * stride + x * 3 + 2 - c];
  return write_png(png_path, width, height, rgb);
}
#else
bool save_window_image(platform::WindowHandle, const std::string&) { return false; }
#endif

}  // namespace tarvel::test
