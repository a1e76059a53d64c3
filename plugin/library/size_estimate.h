#pragma once
// Sizes as the album and zip pages show them: megabytes of 1048576 bytes with two decimals, and the
// estimate of an album's archive as the sum of its files' sizes in whole hundredths of a megabyte.
// Sizes are 64-bit, so files of 2 GiB and more count with their true size.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/library/folder_listing.h"

namespace tarvel::plugin {

// numerator / denominator megabytes as fixed-point text with exactly two decimals, "." as the decimal
// separator and " MB" after it ("1.50 MB"). Rounded, halves away from zero, to two decimals or seven
// significant digits, whichever is coarser; more than seven integer digits are written as seven
// significant digits with a decimal exponent ("2.147484E7 MB").
std::string MegabyteText(std::uint64_t numerator, std::uint64_t denominator);

// The file's size in megabytes as MegabyteText, and in hundredths of a megabyte rounded to the nearest
// whole number, halves to even. A path that cannot be found gives empty text and 0; a folder counts 0.
void FileSizeText(const std::string& path, std::int64_t& hundredths, std::string& text);

// The sum of the hundredths of the files that ListFiles found, as MegabyteText; no files (a folder
// that no longer exists) give "0.00 MB". Each file counts with the size its listing gave; a link counts
// nothing, as the archive leaves it out.
std::string FolderSizeEstimate(const std::vector<ListedFile>& files);
// The bytes that Kofter packs of the files that ListFiles found: every one's but a link's.
std::uint64_t PackedBytes(const std::vector<ListedFile>& files);

}  // namespace tarvel::plugin
