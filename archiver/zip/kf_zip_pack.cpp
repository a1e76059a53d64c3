#include "archiver/zip/kf_zip_pack.h"

#include <chrono>
#include <memory>
#include <vector>

#include "archiver/files/kf_file_search.h"
#include "archiver/files/kf_folders.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/zip/kf_crc32.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/little_endian.h"
#include "tarvel/platform/system_version.h"

namespace tarvel::archiver {

namespace {

// Bigger pieces than a kilobyte: every piece costs a system call on the source and a pass of the
// progress arithmetic.
constexpr std::int64_t kPiece = 65536;
constexpr std::int64_t kStoredBlock = 65535;  // the most that one stored deflate block holds

// Percent of the bytes done, rounded to the nearest, halves to the even one; at most 100.
std::uint8_t rounded_percent(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done >= total) return 100;
  std::int64_t scaled = done * 100;  // both below 4 GiB: no overflow
  std::int64_t quotient = scaled / total, rest = scaled % total;
  if (2 * rest > total || (2 * rest == total && (quotient & 1) != 0)) ++quotient;
  return static_cast<std::uint8_t>(quotient > 100 ? 100 : quotient);
}

std::uint32_t dos_now() {
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
  auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since_1970);
  return platform::dos_date_time(kTicksFrom1601To1970 + static_cast<std::uint64_t>(ticks.count()));
}

// A DOS stamp of 0 is no date at all: the file's time cannot be held by the DOS form.
void set_stamp(TKfZipItem& item, std::uint32_t stamp) {
  if (stamp == 0) stamp = 0xFFFFFFFF;
  item.SetLastModFileTime(static_cast<std::uint16_t>(stamp & 0xFFFF));
  item.SetLastModFileDate(static_cast<std::uint16_t>(stamp >> 16));
}

std::string name_of(const TKfZipItem& item) { return item.SourcePath.empty() ? item.GetStoredName() : item.SourcePath; }

// The bytes of the UTF-8 sequence that the byte starts; 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
bool is_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(lead);
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// Where the OEM code page is UTF-8, a name beyond ASCII says so, or readers take its bytes for code
// page 437; an ASCII name reads the same either way and keeps the flags at 0.
std::uint16_t name_flags(const std::string& stored_name) {
  if (!platform::oem_is_utf8()) return 0;
  bool ascii = true;
  for (char c : stored_name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return !ascii && is_utf8(stored_name) ? kKfZipUtf8NameFlag : 0;
}

}  // namespace

void KfCheckEntrySize(std::int64_t size, const std::string& name) {
  if (size > kKfZipLargestEntry)
    throw EKfZipLimit("Cannot insert file - a ZIP entry must be smaller than 4 GiB: \"" + name + "\"");
}

void KfPackFile(TKfZipArchive& archive, TKfZipItem& item, TStream& out) {
  std::unique_ptr<TFileStream> source;
  {
    TKfFolderScope scope(archive.BaseDirectory());
    source = std::make_unique<TFileStream>(item.SourcePath, fmOpenRead | fmShareDenyWrite | fmNoLink);
    std::int64_t attributes = KfReadFileAttr(item.SourcePath);
    item.SetExternalFileAttributes(attributes < 0 ? 0 : static_cast<std::uint32_t>(attributes));
    std::int64_t size = source->Size();
    KfCheckEntrySize(size, item.SourcePath);
    item.SetUncompressedSize(size);
  }
  set_stamp(item, source->DosDateTime());
  KfPackStream(archive, item, out, *source);
}

void KfPackStream(TKfZipArchive& archive, TKfZipItem& item, TStream& out, TStream& in) {
  // Entry encryption is no part of this system; an entry is never marked encrypted without being so.
  if (!archive.Password.empty()) throw EKfException("Cannot insert file - entries cannot be encrypted");
  std::int64_t size = in.Size() - in.Position();
  KfCheckEntrySize(size, name_of(item));
  item.SetUncompressedSize(size);
  item.SetFlagBits(name_flags(item.Header.StoredName()));
  item.SetCompressedSize(0);
  if (dynamic_cast<TFileStream*>(&in) == nullptr) {
    set_stamp(item, dos_now());
    item.SetExternalFileAttributes(0);
  }
  // The system's version does not change while the program runs: it is asked once.
  static const std::uint32_t system_version = platform::system_version_value();
  item.SetVersionMadeBy((system_version >> 16) == 0 ? 0x0A14 : 0x0014);
  // The deflate engine here never makes data smaller than it is, so the best method is storing.
  if (size > 0 && archive.CompressionMethodToUse == smDeflated) {
    KfDeflateEntry(archive, item, out, in);
  } else {
    if (size == 0) item.SetCRC32(0);
    KfStoreEntry(archive, item, out, in);
  }
  item.SetVersionNeeded(item.GetMethodNumber() == 8 ? 20 : 10);
  item.SetCompressedSize(out.Size());
  if (item.GetMethodNumber() == 0 && item.GetCompressedSize() != item.GetUncompressedSize())
    throw EKfException("Cannot insert file - the stored bytes differ from the bytes read: \"" + name_of(item) + "\"");
  item.SetInternalAttributes(0);
}

void KfStoreEntry(TKfZipArchive& archive, TKfZipItem& item, TStream& out, TStream& in) {
  item.SetMethodNumber(0);
  bool abort = false;
  std::uint32_t crc = 0xFFFFFFFF;
  std::int64_t done = 0;
  std::uint8_t percent = 0, last_percent = 0;
  const std::int64_t total = in.Size() - in.Position();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPiece));
  std::int64_t count = in.Read(buffer.data(), kPiece);
  while (count > 0 && !abort) {
    done += count;
    KfCheckEntrySize(done, name_of(item));
    if (archive.OnProgressStep) {
      percent = rounded_percent(done, total);
      if (percent != last_percent) archive.OnProgressStep(percent, abort);
      last_percent = percent;
    }
    KfCrc32Buffer(crc, buffer.data(), static_cast<std::size_t>(count));
    out.WriteBuffer(buffer.data(), count);
    count = in.Read(buffer.data(), kPiece);
  }
  item.SetCRC32(~crc);
  item.SetUncompressedSize(done);
  if (percent < 100 && archive.OnProgressStep) {
    bool last_abort = false;
    archive.OnProgressStep(100, last_abort);
    abort = abort || last_abort;
  }
  if (abort) throw EKfUserAbort();
}

void KfDeflateEntry(TKfZipArchive& archive, TKfZipItem& item, TStream& out, TStream& in) {
  item.SetMethodNumber(8);
  static constexpr std::uint16_t kLevelBits[] = {0, 0, 2, 4, 6};  // by TKfZipDeflationOption
  item.SetFlagBits(static_cast<std::uint16_t>(item.GetFlagBits() | kLevelBits[archive.DeflationOption % 5]));
  std::uint32_t crc = 0xFFFFFFFF;
  std::int64_t done = 0;
  std::uint8_t last_percent = 0;
  const std::int64_t total = in.Size() - in.Position();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kStoredBlock + 5));
  std::vector<std::uint8_t> next(block.size());
  std::int64_t count = in.Read(block.data() + 5, kStoredBlock);
  while (count > 0) {
    std::int64_t next_count = in.Read(next.data() + 5, kStoredBlock);
    // A stored block: the final bit, type 00, then the length and its complement.
    block[0] = next_count > 0 ? 0 : 1;
    platform::store_le16(block.data() + 1, static_cast<std::uint16_t>(count));
    platform::store_le16(block.data() + 3, static_cast<std::uint16_t>(~count));
    KfCrc32Buffer(crc, block.data() + 5, static_cast<std::size_t>(count));
    out.WriteBuffer(block.data(), count + 5);
    done += count;
    KfCheckEntrySize(done, name_of(item));
    std::uint8_t percent = rounded_percent(done, total);
    if (percent != last_percent) archive.DeflateProgressStep(percent);
    last_percent = percent;
    block.swap(next);
    count = next_count;
  }
  item.SetCRC32(~crc);
  item.SetUncompressedSize(done);
}

}  // namespace tarvel::archiver
