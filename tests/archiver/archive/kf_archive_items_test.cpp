/*
 * Tests TKfArchiveItem's starting values and accessors, and how TKfArchiveList finds items by
 * stored name through a hash as items are appended, renamed, removed and forgotten. The fixture
 * owns every item it makes, listing it in owned_, and deletes whatever is left at teardown.
 * RemoveAt frees the item itself, so Remove takes the item out of owned_ first. Lookups follow the
 * file system's rule for letter case: equal in any ASCII case on Windows, exact on POSIX.
 */
#include "archiver/archive/kf_archive_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "archiver/runtime/kf_runtime.h"

namespace tarvel::archiver {
namespace {

// The items belong to the test, as they belong to the archive in the program.
class ItemListTest : public testing::Test {
 protected:
  // Reset drops the list's pointers without freeing the items (see
  // ResetForgetsTheItemsButLeavesThemAlive), so each remaining item is deleted here exactly once.
  ~ItemListTest() override {
    list_.Reset();
    for (TKfArchiveItem* item : owned_) delete item;
  }

  TKfArchiveItem* Add(const std::string& name) {
    auto* item = new TKfArchiveItem;
    item->SetStoredName(name);
    owned_.push_back(item);
    list_.Append(item);
    return item;
  }

  // RemoveAt destroys the item itself.
  void Remove(int index) {
    TKfArchiveItem* item = list_.ItemAt(index);
    // Taken out of owned_ before RemoveAt frees it, so the destructor does not delete it a second
    // time.
    owned_.erase(std::find(owned_.begin(), owned_.end(), item));
    list_.RemoveAt(index);
  }

  TKfArchiveList list_;
  std::vector<TKfArchiveItem*> owned_;
};

TEST(KfArchiveItemTest, StartsEmptyAndKeepsItsValues) {
  TKfArchiveItem item;
  EXPECT_EQ(item.Action, eaNone);
  EXPECT_EQ(item.GetCompressedSize(), 0);
  EXPECT_EQ(item.GetUncompressedSize(), 0);
  EXPECT_EQ(item.GetStoredName(), "");
  EXPECT_EQ(item.GetLastModFileDate(), 0);
  EXPECT_EQ(item.GetLastModFileTime(), 0);
  // 5,000,000,000 does not fit in 32 bits, so the uncompressed size must keep all 64.
  item.SetUncompressedSize(5'000'000'000LL);
  item.SetLastModFileDate(0x5A21);
  item.SetLastModFileTime(0x6000);
  EXPECT_EQ(item.GetUncompressedSize(), 5'000'000'000LL);
  EXPECT_EQ(item.GetLastModFileDate(), 0x5A21);
  EXPECT_EQ(item.GetLastModFileTime(), 0x6000);
}

TEST(KfArchiveListTest, HashNameIgnoresCase) {
  // Either letter case gives the same value, and an empty name gives 0; the exact values are
  // pinned by the test.
  EXPECT_EQ(TKfArchiveList::HashName("abc"), 406);
  EXPECT_EQ(TKfArchiveList::HashName("ABC"), 406);
  EXPECT_EQ(TKfArchiveList::HashName(""), 0);
  // The long name drives the running hash into its high bits, and the result must still fall in 0
  // to 1020.
  for (const char* name : {"Music/Album/01 Intro.mp3", "a-very-long-name-that-sets-the-high-bits-of-the-hash.txt"}) {
    int bucket = TKfArchiveList::HashName(name);
    EXPECT_GE(bucket, 0);
    EXPECT_LT(bucket, 1021);
  }
}

TEST_F(ItemListTest, FindsNamesByTheLetterCaseRuleOfTheSystemsFileNames) {
  Add("One.txt");
  Add("Music/Two.mp3");
  // FindName returns the index in append order.
  EXPECT_EQ(list_.FindName("Music/Two.mp3"), 1);
  EXPECT_EQ(list_.FindName("One.txt"), 0);
  EXPECT_TRUE(list_.HasLiveName("One.txt"));
#ifdef _WIN32
  // A Windows folder cannot hold two names that differ in ASCII letter case only: they are one name.
  EXPECT_EQ(list_.FindName("music/two.MP3"), 1);
  EXPECT_EQ(list_.FindName("ONE.TXT"), 0);
  EXPECT_TRUE(list_.HasLiveName("one.txt"));
#else
  // A POSIX folder holds both, and each is a file of its own.
  EXPECT_EQ(list_.FindName("music/two.MP3"), -1);
  EXPECT_FALSE(list_.HasLiveName("one.txt"));
  // A second item that differs only in letter case is an entry of its own, at index 2.
  Add("one.txt");
  EXPECT_EQ(list_.FindName("One.txt"), 0);
  EXPECT_EQ(list_.FindName("one.txt"), 2);
#endif
  EXPECT_EQ(list_.FindName("Three"), -1);
  EXPECT_FALSE(list_.HasLiveName("Three"));
}

TEST_F(ItemListTest, DuplicatesAreFoundNewestFirst) {
  Add("same.txt");
  Add("same.txt");
  EXPECT_EQ(list_.ItemTotal(), 2);
  // With two equal names, FindName returns the later item's index.
  EXPECT_EQ(list_.FindName("same.txt"), 1);
}

TEST_F(ItemListTest, ItemsMarkedForDeletionAreNoLiveNames) {
  TKfArchiveItem* item = Add("gone.txt");
  // An item marked eaDelete is still found by FindName but no longer counts as a live name; a new
  // item of that name makes it live again.
  item->Action = eaDelete;
  EXPECT_FALSE(list_.HasLiveName("gone.txt"));
  EXPECT_EQ(list_.FindName("gone.txt"), 0);
  Add("gone.txt");
  EXPECT_TRUE(list_.HasLiveName("gone.txt"));
}

TEST_F(ItemListTest, ResetForgetsTheItemsButLeavesThemAlive) {
  TKfArchiveItem* item = Add("kept.txt");
  list_.Reset();
  EXPECT_EQ(list_.ItemTotal(), 0);
  EXPECT_EQ(list_.FindName("kept.txt"), -1);
  EXPECT_EQ(item->GetStoredName(), "kept.txt");
}

TEST_F(ItemListTest, RemovingMovesLaterItemsDown) {
  Add("a");
  Add("b");
  Add("c");
  // The indices of b and c drop by one, and the lookup must follow them rather than keep the old
  // indices.
  Remove(0);
  EXPECT_EQ(list_.ItemTotal(), 2);
  EXPECT_EQ(list_.FindName("b"), 0);
  EXPECT_EQ(list_.FindName("c"), 1);
  EXPECT_EQ(list_.FindName("a"), -1);
}

TEST_F(ItemListTest, RemovingOneOfEqualNamesUnlinksThatVeryItem) {
  TKfArchiveItem* first = Add("twin.txt");
  Add("twin.txt");
  Remove(1);  // the newest, which the chain holds in front
  EXPECT_EQ(list_.FindName("twin.txt"), 0);
  EXPECT_EQ(list_.ItemAt(0), first);
  Add("twin.txt");
  Remove(0);  // the oldest, behind the new one in the chain
  EXPECT_EQ(list_.FindName("twin.txt"), 0);
  // The item left is the second twin, so the removal unlinked the older item even though it sat
  // behind the newer one in the chain.
  EXPECT_NE(list_.ItemAt(0), first);
  Remove(0);
  EXPECT_EQ(list_.FindName("twin.txt"), -1);
  EXPECT_FALSE(list_.HasLiveName("twin.txt"));
}

TEST_F(ItemListTest, RenamedItemIsFoundUnderItsNewNameOnly) {
  Add("keep.txt");
  TKfArchiveItem* item = Add("old.txt");
  // Rename changes the stored name and refiles the item in the lookup, so the old name is no
  // longer found.
  list_.Rename(*item, "new/name.txt");
  EXPECT_EQ(item->GetStoredName(), "new/name.txt");
  EXPECT_EQ(list_.FindName("new/name.txt"), 1);
  EXPECT_EQ(list_.FindName("old.txt"), -1);
  EXPECT_FALSE(list_.HasLiveName("old.txt"));
  Remove(1);
  EXPECT_EQ(list_.FindName("new/name.txt"), -1);
}

// An index outside 0 to ItemTotal() - 1 throws EListError for reading and for removing alike.
TEST_F(ItemListTest, IndexOutsideTheListIsAListError) {
  Add("only");
  EXPECT_THROW(list_.ItemAt(1), EListError);
  EXPECT_THROW(list_.ItemAt(-1), EListError);
  EXPECT_THROW(list_.RemoveAt(5), EListError);
  try {
    list_.ItemAt(3);
  } catch (const EListError& e) {
    // The message carries the index exactly as it was passed.
    EXPECT_EQ(e.Message, "List index out of bounds (3)");
  }
}

}  // namespace
}  // namespace tarvel::archiver
