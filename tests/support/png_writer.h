#pragma once
// PNG images of screenshots, written with stored (uncompressed) deflate blocks: every viewer reads
// them and they need no compressor.
#include <string>
#include <vector>

namespace tarvel::test {

// Rows of width pixels, top row first, three bytes (red, green, blue) a pixel; false when the file
// cannot be written.
bool write_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb);

}  // namespace tarvel::test
