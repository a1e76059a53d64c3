#pragma once
// What the fuzz targets share: a scratch file of their own and a check that ends the run with its
// reason, so that libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tarvel/platform/paths.h"

namespace tarvel::fuzz {

// A Windows path in a folder of this process's own, in memory where the system offers it: the writers
// flush every file to the disk, which would make each run a disk's wait.
inline std::string scratch_file(const std::string& tag, const std::string& name) {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  const std::filesystem::path folder = base / ("tarvel-fuzz-" + tag + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return platform::windows_path((folder / name).string());
}

inline void write_bytes(const std::string& windows_path, const std::string& bytes) {
  std::ofstream(platform::native_path(windows_path), std::ios::binary | std::ios::trunc) << bytes;
}

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace tarvel::fuzz
