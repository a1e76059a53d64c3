// An archive file of any bytes loaded as Kofter loads an old archive of the same name: found by its
// end record or refused with the archiver's own error, never a crash.
#include <cstdint>
#include <string>

#include "archiver/runtime/kf_errors.h"
#include "archiver/zip/kf_zip_archive.h"
#include "fuzz_support.h"

using namespace tarvel::archiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = tarvel::fuzz::scratch_file("zip", "fuzz.zip");
  tarvel::fuzz::write_bytes(path, std::string(reinterpret_cast<const char*>(data), size));
  try {
    TKfZipArchive archive(path, fmOpenRead | fmShareDenyNone);
    archive.ApplyBaseDirectory("");
    archive.LoadContents();
    for (int i = 0; i < archive.ItemCount(); ++i) archive.Items().ItemAt(i)->GetStoredName();
  } catch (const EKfException&) {
    // The archiver's refusal of a file that is no archive it can read.
  }
  return 0;
}
