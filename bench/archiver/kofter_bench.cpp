// Kofter beside "zip -0 -r" on the same trees, in interleaved rounds (Kofter, then zip, each round), with
// the minimum and the median of each and the ratio of the medians: 1 GiB in 64 files, and 20 000 files
// of 4 KiB. Then the CRC-32 of 256 MiB in memory through the layer beside zlib's own call.
// Usage: kofter_bench [rounds] [work folder].
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tarvel/platform/crc32.h"

namespace {

namespace fs = std::filesystem;

// Measures wall time on the steady clock, so for a shell command the shell's own start-up is
// counted as well.
double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A failed command is only reported; the caller still records its time, so a failure shows up as
// an odd time rather than stopping the run.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

std::vector<std::uint8_t> noise(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // xorshift64 with the seed's low bit set, since a zero state would stay zero; each step fills
  // eight bytes, least significant first. Bytes past the last whole multiple of 8 stay zero.
  std::uint64_t x = seed | 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
  }
  return bytes;
}

// `files` files of `size` bytes, in album folders of 16 files with two discs each.
void make_tree(const fs::path& root, int files, std::size_t size) {
  // The block is generated once and rewritten for each file, with only byte 0 changed.
  std::vector<std::uint8_t> block = noise(size, 42);
  for (int file = 0; file < files; ++file) {
    // File 21 goes to album1/cd0 (21 / 16 = 1, 21 / 8 % 2 = 0) and file 8 to album0/cd1, so each
    // album folder holds 8 files in each of its two disc folders.
    fs::path folder = root / ("album" + std::to_string(file / 16)) / ("cd" + std::to_string(file / 8 % 2));
    fs::create_directories(folder);
    block[0] = static_cast<std::uint8_t>(file);
    std::ofstream(folder / ("track" + std::to_string(file) + ".wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
}

// "/tmp/k" becomes "Z:\tmp\k", the form the Kofter command line is given.
std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

struct Spread {
  double min, median;
};

Spread spread_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // Taking the vector by value leaves the caller's times unsorted. With an even count the upper
  // middle value is used, e.g. index 2 of 4. main keeps rounds at least 1, so the vector is never
  // empty.
  return {times.front(), times[times.size() / 2]};
}

void compare(const char* what, const fs::path& work, int files, std::size_t size, int rounds) {
  const fs::path source = work / "tree", out = work / "out";
  // Everything already in the work folder is deleted, not only the earlier run's output.
  fs::remove_all(work);
  fs::create_directories(out);
  make_tree(source, files, size);
  // Flushes the freshly written tree, so that its write-back is not timed as part of the first
  // round.
  run("sync");
  std::vector<double> kofter, zip;
  for (int round = 0; round < rounds; ++round) {
    // Both archives are removed each round, so each tool builds a new archive rather than updating
    // an old one.
    fs::remove(out / "kofter.zip");
    fs::remove(out / "zip.zip");
    // Single quotes keep the shell off the backslashes.
    kofter.push_back(seconds_of([&] {
      run(std::string(KOFTER_PROGRAM) + " zipname=kofter 'output=" + windows_path(out) + "\\' 'zipfolder=" +
          windows_path(source) + "\\' recursive=1");
    }));
    // zip runs inside the source folder on ".", so that it stores relative names.
    zip.push_back(seconds_of([&] { run("cd " + source.string() + " && zip -0 -r -q " + (out / "zip.zip").string() + " ."); }));
  }
  // If an archive is missing, file_size with this error code gives the all-ones value rather than
  // throwing.
  std::error_code error;
  const Spread k = spread_of(kofter), z = spread_of(zip);
  std::printf("%s: Kofter min %.2f s, median %.2f s; zip -0 -r min %.2f s, median %.2f s; Kofter/zip %.2f "
              "(archives %ju and %ju bytes)\n",
              what, k.min, k.median, z.min, z.median, k.median / z.median,
              static_cast<std::uintmax_t>(fs::file_size(out / "kofter.zip", error)),
              static_cast<std::uintmax_t>(fs::file_size(out / "zip.zip", error)));
  fs::remove_all(work);
}

void compare_crc(int rounds) {
  // 256u << 20 is 256 MiB.
  const std::vector<std::uint8_t> bytes = noise(256u << 20, 7);
  std::vector<double> ours, theirs;
  // Both CRCs start from 0, and the last round's results are compared, so a mismatch is flagged in
  // the line printed.
  std::uint32_t a = 0, b = 0;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(seconds_of([&] { a = tarvel::platform::crc32(0, bytes.data(), bytes.size()); }));
    theirs.push_back(seconds_of([&] { b = static_cast<std::uint32_t>(::crc32_z(0, bytes.data(), bytes.size())); }));
  }
  const Spread o = spread_of(ours), t = spread_of(theirs);
  // 256 MiB is 268 435 456 bytes, or 268.435456 MB. Divided by seconds and by 1000 this gives
  // GB/s; a speed ratio above 1 means ours is faster.
  const double mib = 256.0 * 1.048576;  // MB in 256 MiB
  std::printf("CRC-32 of 256 MiB: ours %.2f GB/s (median), zlib %.2f GB/s; speed ratio %.2f%s\n",
              mib / o.median / 1000, mib / t.median / 1000, t.median / o.median, a == b ? "" : " (VALUES DIFFER)");
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric count makes atoi give 0, which is raised to 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "kofter-bench";
  // 64 files of 16u << 20 bytes (16 MiB) make 1 GiB.
  compare("1 GiB in 64 files", work, 64, 16u << 20, rounds);
  compare("20 000 files of 4 KiB", work, 20000, 4096, rounds);
  compare_crc(rounds);
  return 0;
}
