// The media database on any bytes: it is read or refused whole, and what was read writes and reads
// back the same.
#include <atomic>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "plugin/library/media_database.h"

using namespace tarvel::plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = tarvel::fuzz::scratch_file("db", "Tarvel.db");
  static const std::string again = tarvel::fuzz::scratch_file("db", "again.db");
  // Not larger than what a real library writes: a huge count of tiny entries only costs time.
  if (size > 1 << 16) return 0;
  tarvel::fuzz::write_bytes(path, std::string(reinterpret_cast<const char*>(data), size));
  std::atomic<std::int32_t> latest{20}, found{0};
  TMediaDatabase db(latest, found);
  const bool read = db.ReadDatabase(path);
  const TMediaListsPtr lists = db.Lists();
  tarvel::fuzz::check(read == !lists->FileList.empty(), "read means entries");
  tarvel::fuzz::check(lists->FileList.size() == lists->LatestList.size(), "both lists hold the same entries");
  tarvel::fuzz::check(found == static_cast<std::int32_t>(lists->FileList.size()), "the found count is the list's");
  if (!read) return 0;
  for (const TFilePackPtr& entry : lists->FileList)
    tarvel::fuzz::check(DateFitsFileTime(entry->DateTime), "only times a file time holds are read");

  db.WriteDatabase(again);
  std::atomic<std::int32_t> latest2{20}, found2{0};
  TMediaDatabase reread(latest2, found2);
  tarvel::fuzz::check(reread.ReadDatabase(again), "what was written reads back");
  const TMediaListsPtr back = reread.Lists();
  tarvel::fuzz::check(back->FileList.size() == lists->FileList.size(), "as many entries read back");
  for (std::size_t i = 0; i < back->FileList.size(); ++i) {
    const TFilePack& a = *lists->FileList[i];
    const TFilePack& b = *back->FileList[i];
    // Entries of equal names may come back in another order; their names and folders may not differ.
    tarvel::fuzz::check(CompareByName(a, b) == 0, "names read back in the same order");
  }
  return 0;
}
