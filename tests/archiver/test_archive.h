#pragma once
// A format for the tests of the format-independent archive: its items are plain archive items, its
// writer and reader only count their calls (and fail when told to).
#include <functional>
#include <memory>
#include <string>

#include "archiver/archive/kf_archive.h"
#include "tarvel/platform/current_folder.h"

namespace tarvel::archiver::testing_format {

class TestArchive : public TKfArchive {
 public:
  using TKfArchive::TKfArchive;

  std::unique_ptr<TKfArchiveItem> MakeItem(const std::string& file_name) override {
    auto item = std::make_unique<TKfArchiveItem>();
    item->SourcePath = platform::full_path_name(file_name);
    item->SetStoredName(MakeStoredName(file_name));
    return item;
  }
  void UnpackItemAt(int, const std::string&) override {}
  void UnpackItemToStreamAt(int, TStream&) override {}
  void ReadCentralDirectory() override {
    ++reads;
    if (read_failure) read_failure(*this);
  }
  void WriteArchive() override {
    ++writes;
    if (write_failure) throw EKfException("write failed");
  }
  void VerifyItemAt(int) override {}

  // Marks the archive damaged, as a reader that rejects the file does.
  void Reject() { SetState(arInvalid); }

  int reads = 0;
  int writes = 0;
  bool write_failure = false;
  std::function<void(TestArchive&)> read_failure;
};

}  // namespace tarvel::archiver::testing_format
