/*
 * Keeps the archive's items in a vector for their order and in 1021 singly linked bucket chains
 * for lookup by name, with the chains built from each item's bucket_ and bucket_link_ fields.
 * Append, Rename, RemoveAt and Reset keep both views in step, and RemoveAt is the only one that
 * deletes an item.
 */
#include "archiver/archive/kf_archive_items.h"

#include <algorithm>

#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/files.h"

namespace tarvel::archiver {

TKfArchiveList::TKfArchiveList() { buckets_.fill(nullptr); }

int TKfArchiveList::HashName(const std::string& name) {
  std::uint32_t h = 0;
  // Upper-casing first puts names that differ only in letter case into one chain, leaving
  // same_file_name to decide whether they are one name.
  for (char c : platform::ansi_upper_case(name)) {
    h = (h << 4) + static_cast<unsigned char>(c);
    std::uint32_t g = h & 0xF0000000u;
    // The top nibble is folded back into bits 4 to 7 and then cleared, so h stays below 2^28
    // before the modulo.
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return static_cast<int>(h % kBucketCount);
}

void TKfArchiveList::Link(TKfArchiveItem* item) {
  int bucket = HashName(item->GetStoredName());
  item->bucket_ = bucket;
  // New items go at the head of the chain, which keeps each chain newest first.
  item->bucket_link_ = buckets_[bucket];
  buckets_[bucket] = item;
}

// By identity, in the chain the item was filed in: never another item of an equal name.
void TKfArchiveList::Unlink(TKfArchiveItem* item) {
  // A bucket_ of -1 marks an item that is not filed, so unlinking it twice does nothing.
  if (item->bucket_ < 0) return;
  TKfArchiveItem** link = &buckets_[item->bucket_];
  while (*link != nullptr && *link != item) link = &(*link)->bucket_link_;
  if (*link == item) *link = item->bucket_link_;
  item->bucket_link_ = nullptr;
  item->bucket_ = -1;
}

int TKfArchiveList::Append(TKfArchiveItem* item) {
  Link(item);
  items_.push_back(item);
  return static_cast<int>(items_.size()) - 1;
}

int TKfArchiveList::FindName(const std::string& name) const {
  for (TKfArchiveItem* item = buckets_[HashName(name)]; item != nullptr; item = item->bucket_link_) {
    if (!platform::same_file_name(item->GetStoredName(), name)) continue;
    // The chain gives the item, and a linear search of the vector gives its index.
    auto found = std::find(items_.begin(), items_.end(), item);
    return static_cast<int>(found - items_.begin());
  }
  return -1;
}

bool TKfArchiveList::HasLiveName(const std::string& name) const {
  for (TKfArchiveItem* item = buckets_[HashName(name)]; item != nullptr; item = item->bucket_link_)
    if (item->Action != eaDelete && platform::same_file_name(item->GetStoredName(), name)) return true;
  return false;
}

void TKfArchiveList::RemoveAt(int index) {
  CheckIndex(index);
  TKfArchiveItem* item = items_[static_cast<std::size_t>(index)];
  Unlink(item);
  items_.erase(items_.begin() + index);
  delete item;
}

void TKfArchiveList::Rename(TKfArchiveItem& item, const std::string& new_name) {
  bool listed = item.bucket_ >= 0;
  // The bucket comes from the name, so the item leaves its old chain before the name changes.
  if (listed) Unlink(&item);
  item.SetStoredName(new_name);
  if (listed) Link(&item);
}

void TKfArchiveList::Reset() {
  // Links are cleared so the items can be filed again later; no item is deleted.
  for (TKfArchiveItem* item : items_) {
    item->bucket_link_ = nullptr;
    item->bucket_ = -1;
  }
  items_.clear();
  buckets_.fill(nullptr);
}

TKfArchiveItem* TKfArchiveList::ItemAt(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void TKfArchiveList::CheckIndex(int index) const {
  if (index < 0 || index >= ItemTotal()) throw EListError(index);
}

}  // namespace tarvel::archiver
