#pragma once
// One archive entry and the archive's ordered item list, hashed on the stored name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/runtime/kf_runtime.h"

namespace tarvel::archiver {

// The action pending on an item until the next save.
enum TKfEntryAction : std::uint8_t {
  eaFailed = 0,
  eaNone = 1,
  eaAdd = 2,
  eaDelete = 3,
  eaFreshen = 4,
  eaMove = 5,
  eaReplace = 6,
  eaStreamAdd = 7,
};

// A format's item may keep the eight values elsewhere; everyone reaches them through these operations.
class TKfArchiveItem : public TObject {
 public:
  virtual std::int64_t GetCompressedSize() const { return compressed_size_; }
  virtual std::uint32_t GetCRC32() const { return crc32_; }
  virtual std::uint32_t GetExternalFileAttributes() const { return external_file_attributes_; }
  virtual std::string GetStoredName() const { return stored_name_; }
  virtual bool GetEncrypted() const { return encrypted_; }
  virtual std::uint16_t GetLastModFileDate() const { return dos_date_; }
  virtual std::uint16_t GetLastModFileTime() const { return dos_time_; }
  virtual std::int64_t GetUncompressedSize() const { return uncompressed_size_; }
  virtual void SetCompressedSize(std::int64_t value) { compressed_size_ = value; }
  virtual void SetCRC32(std::uint32_t value) { crc32_ = value; }
  virtual void SetExternalFileAttributes(std::uint32_t value) { external_file_attributes_ = value; }
  virtual void SetStoredName(const std::string& value) { stored_name_ = value; }
  virtual void SetEncrypted(bool value) { encrypted_ = value; }
  virtual void SetLastModFileDate(std::uint16_t value) { dos_date_ = value; }
  virtual void SetLastModFileTime(std::uint16_t value) { dos_time_ = value; }
  virtual void SetUncompressedSize(std::int64_t value) { uncompressed_size_ = value; }

  TKfEntryAction Action = eaNone;
  std::string SourcePath;  // the file on disk that supplies the item's data

 private:
  friend class TKfArchiveList;
  TKfArchiveItem* bucket_link_ = nullptr;  // next item of the same bucket chain
  int bucket_ = -1;                        // the chain the item is filed in, while listed

  std::int64_t compressed_size_ = 0;
  std::uint32_t crc32_ = 0;
  std::uint32_t external_file_attributes_ = 0;
  std::string stored_name_;
  bool encrypted_ = false;
  std::uint16_t dos_time_ = 0;
  std::uint16_t dos_date_ = 0;
  std::int64_t uncompressed_size_ = 0;
};

// The items in insertion order (an item's index is its position) with 1021 bucket chains on the
// upper-cased stored name, newest first. Two stored names are one name by the rule of the system's file
// names (same_file_name): ASCII letter case ignored on Win32, where a folder cannot hold two files that
// differ only in case; compared with case on POSIX, where it can, and each of them is an entry of its
// own. The list holds the items but does not own them: only RemoveAt destroys one; Reset and the list's
// end leave them to their owner.
class TKfArchiveList {
 public:
  static constexpr int kBucketCount = 1021;

  TKfArchiveList();
  TKfArchiveList(const TKfArchiveList&) = delete;
  TKfArchiveList& operator=(const TKfArchiveList&) = delete;

  int Append(TKfArchiveItem* item);
  int FindName(const std::string& name) const;     // the newest item of that name; -1 when none
  bool HasLiveName(const std::string& name) const;  // an item of that name not marked eaDelete
  void RemoveAt(int index);                        // unlinks and destroys that very item
  // Gives a listed item a new stored name and files it under that name.
  void Rename(TKfArchiveItem& item, const std::string& new_name);
  void Reset();
  TKfArchiveItem* ItemAt(int index) const;
  int ItemTotal() const { return static_cast<int>(items_.size()); }

  static int HashName(const std::string& name);

 private:
  void Link(TKfArchiveItem* item);
  void Unlink(TKfArchiveItem* item);
  void CheckIndex(int index) const;

  std::vector<TKfArchiveItem*> items_;
  std::array<TKfArchiveItem*, kBucketCount> buckets_;
};

}  // namespace tarvel::archiver
