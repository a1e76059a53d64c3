#pragma once
// The run time's file attribute bits (the DOS ones, with the values Windows gives them); 63 admits
// every kind of entry in a search.
#include <cstdint>

#include "tarvel/platform/files.h"

namespace tarvel::archiver {

constexpr std::uint32_t faReadOnly = platform::kAttrReadOnly;
constexpr std::uint32_t faHidden = platform::kAttrHidden;
constexpr std::uint32_t faSysFile = platform::kAttrSystem;
constexpr std::uint32_t faVolumeID = 0x08;
constexpr std::uint32_t faDirectory = platform::kAttrDirectory;
constexpr std::uint32_t faArchive = platform::kAttrArchive;
constexpr std::uint32_t faAnyFile = 0x3F;

}  // namespace tarvel::archiver
