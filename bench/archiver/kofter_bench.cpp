// Packs a 1 GB tree with Kofter, with "zip -0 -r" and with "cp -r"; prints the times and the ratios.
// Usage: kofter_bench [work folder].
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

double seconds_of(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::uint8_t> noise(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t x = seed | 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
  }
  return bytes;
}

// 1 GB in 64 files of 16 MB, four albums of two discs each.
void make_tree(const fs::path& root) {
  std::vector<std::uint8_t> block = noise(16u << 20, 42);
  for (int file = 0; file < 64; ++file) {
    fs::path folder = root / ("album" + std::to_string(file / 16)) / ("cd" + std::to_string(file / 8 % 2));
    fs::create_directories(folder);
    block[0] = static_cast<std::uint8_t>(file);
    std::ofstream(folder / ("track" + std::to_string(file) + ".wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
}

std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kofter-bench";
  fs::remove_all(work);
  fs::path source = work / "tree", out = work / "out";
  fs::create_directories(out);
  make_tree(source);
  std::system("sync");
  // Single quotes keep the shell off the backslashes.
  double kofter = seconds_of(std::string(KOFTER_PROGRAM) + " zipname=kofter 'output=" + windows_path(out) +
                             "\\' 'zipfolder=" + windows_path(source) + "\\' recursive=1");
  double zip = seconds_of("cd " + source.string() + " && zip -0 -r -q " + (out / "zip.zip").string() + " .");
  double copy = seconds_of("cp -r " + source.string() + " " + (work / "copy").string());
  std::error_code error;
  std::printf("archives: Kofter %ju bytes, zip %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(out / "kofter.zip", error)),
              static_cast<std::uintmax_t>(fs::file_size(out / "zip.zip", error)));
  std::printf("1 GiB in 64 files: Kofter %.2f s, zip -0 -r %.2f s, cp -r %.2f s; Kofter/zip %.2f, Kofter/cp %.2f\n",
              kofter, zip, copy, kofter / zip, kofter / copy);
  fs::remove_all(work);
  return 0;
}
