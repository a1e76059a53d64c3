/*
 * Formats byte counts as megabyte text and sums album files into an archive estimate. All rounding
 * is integer arithmetic, with each quotient split into its whole part and its remainder.
 * Hundredths rounds halves to even while the text rounds halves away from zero, so the two can
 * differ.
 */
#include "plugin/library/size_estimate.h"

#include <algorithm>

#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"

namespace tarvel::plugin {
namespace {

constexpr int kPrecision = 7;  // significant digits
constexpr int kDecimals = 2;
constexpr std::uint64_t kMegabyte = 1048576;

std::uint64_t Power10(int exponent) {
  std::uint64_t value = 1;
  while (exponent-- > 0) value *= 10;
  return value;
}

int DigitCount(std::uint64_t value) {
  int digits = 0;
  for (; value != 0; value /= 10) ++digits;
  return digits;
}

// n / d rounded to a whole number, halves away from zero.
std::uint64_t RoundedQuotient(std::uint64_t n, std::uint64_t d) {
  const std::uint64_t quotient = n / d;
  // Rounds up when the remainder is at least half the divisor: 7 / 2 gives 4 and 5 / 3 gives 2.
  return n % d >= d - n % d ? quotient + 1 : quotient;
}

// A value of integer_digits integer digits as seven significant digits, trailing zeros left out, and
// its exponent.
std::string ScientificText(std::uint64_t n, std::uint64_t d, int integer_digits) {
  // Divides by ten for each digit beyond seven. For example, 2147483648 / 100 has eight integer
  // digits, so it is divided by a further 10; that gives 2147484, written as '2.147484E7'.
  std::uint64_t mantissa = RoundedQuotient(n, d * Power10(integer_digits - kPrecision));
  if (mantissa == Power10(kPrecision)) {  // rounded up to the next power of ten
    mantissa /= 10;
    ++integer_digits;
  }
  std::string digits = std::to_string(mantissa);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text = digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + "E" + std::to_string(integer_digits - 1);
}

// size * 100 / 1048576 to the nearest whole number, halves to even; whole megabytes apart.
std::int64_t Hundredths(std::uint64_t size) {
  const std::uint64_t part = size % kMegabyte * 100;
  std::uint64_t fraction = part / kMegabyte;
  const std::uint64_t rest = part % kMegabyte;
  // 131072 bytes (0.125 MB) leaves exactly half, so the even 12 stays, while MegabyteText shows
  // '0.13 MB'.
  if (rest * 2 > kMegabyte || (rest * 2 == kMegabyte && fraction % 2 == 1)) ++fraction;
  return static_cast<std::int64_t>(size / kMegabyte * 100 + fraction);
}

}  // namespace

std::string MegabyteText(std::uint64_t numerator, std::uint64_t denominator) {
  // A quotient of 0 has no digits, so values under one megabyte keep both decimals.
  const int integer_digits = DigitCount(numerator / denominator);
  if (integer_digits > kPrecision) return ScientificText(numerator, denominator, integer_digits) + " MB";

  // The seven significant digits cap the decimals: six integer digits keep one decimal, and seven
  // keep none.
  const int places = std::min(kDecimals, kPrecision - integer_digits);
  const std::uint64_t scale = Power10(places);
  // The fraction apart, so that scaling never overflows.
  const std::uint64_t rounded = numerator / denominator * scale + RoundedQuotient(numerator % denominator * scale, denominator);
  // Rounding can carry 9999999.6 up to eight digits; the value is then redone as scientific text,
  // here '1E7'.
  if (DigitCount(rounded / scale) > kPrecision) return ScientificText(numerator, denominator, kPrecision + 1) + " MB";

  std::string fraction = places == 0 ? std::string() : std::to_string(rounded % scale);
  fraction.insert(0, static_cast<std::size_t>(places) - fraction.size(), '0');
  // Fewer than two places are padded with zeros, so seven integer digits still print '.00'.
  fraction.append(static_cast<std::size_t>(kDecimals - places), '0');
  return std::to_string(rounded / scale) + "." + fraction + " MB";
}

void FileSizeText(const std::string& path, std::int64_t& hundredths, std::string& text) {
  std::error_code missing;
  const platform::FoundEntry entry = platform::find_entry(path, missing);
  if (missing) {
    hundredths = 0;
    text.clear();
    return;
  }
  const auto size = static_cast<std::uint64_t>(entry.size);
  text = MegabyteText(size, kMegabyte);
  hundredths = Hundredths(size);
}

std::string FolderSizeEstimate(const std::vector<ListedFile>& files) {
  std::int64_t total = 0;
  // Kofter packs no link, wherever it leads.
  for (const ListedFile& file : files)
    if ((file.attributes & platform::kAttrReparsePoint) == 0) total += Hundredths(file.size);
  // Each file is rounded before the sum, so the estimate can differ from the rounded total of the
  // bytes.
  return MegabyteText(static_cast<std::uint64_t>(total), 100);
}

std::uint64_t PackedBytes(const std::vector<ListedFile>& files) {
  std::uint64_t total = 0;
  for (const ListedFile& file : files)
    if ((file.attributes & platform::kAttrReparsePoint) == 0) total += file.size;
  return total;
}

}  // namespace tarvel::plugin
