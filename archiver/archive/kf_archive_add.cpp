// Adding files to the archive and updating listed items: only the item list, the items' actions and the
// dirty flag change here; the next save writes the archive.
#include "archiver/archive/kf_archive.h"
#include "archiver/files/kf_file_search.h"
#include "archiver/files/kf_folders.h"
#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/runtime/kf_file_names.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::archiver {

namespace {

// Each mask's folder part tidied, so that no found path holds a "." or ".." part: a relative folder that
// would still climb out of the current folder is made absolute.
std::string tidy_masks(const std::string& masks) {
  std::string result;
  bool first = true;
  // split_mask_list splits the list and the pieces are joined again with semicolons; a piece with
  // no folder part, such as *.txt, passes through as it is.
  for (std::string piece : split_mask_list(masks)) {
    std::string folder = ExtractFilePath(piece);
    if (!folder.empty()) {
      folder = KfTidyPath(folder);
      // Checked after tidying, so only a folder that still begins with .. is made a full path.
      if (folder == ".." || folder.compare(0, 3, "..\\") == 0) folder = platform::full_path_name(folder);
      folder = platform::folder_prefix(folder);
      piece = folder + ExtractFileName(piece);
    }
    result += (first ? "" : ";") + piece;
    first = false;
  }
  return result;
}

}  // namespace

void TKfArchive::AddMatchingFiles(const std::string& masks, std::uint32_t attributes) {
  AddMatchingFilesExcept(masks, "", attributes);
}

void TKfArchive::AddMatchingFilesExcept(const std::string& masks, const std::string& exclusions,
                                        std::uint32_t attributes) {
  RequireOpen();
  // Wildcards are looked for in the masks as given, before the conversion to backslashes.
  bool wildcard = masks.find_first_of("*?") != std::string::npos;
  int kind = KfClassifyPath(masks);
  std::string mask_list = masks, exclusion_list = exclusions;
  KfToBackslashes(mask_list);
  KfToBackslashes(exclusion_list);
  bool recurse = StoreOptions.Has(soRecurse);
  // Masks of path kind 2 are searched as given; all other masks are searched inside a folder scope
  // on the base directory, which ends with the call.
  if (kind == 2) {
    AddFoundFiles(wildcard, recurse, mask_list, exclusion_list, attributes);
    return;
  }
  TKfFolderScope scope(base_directory_);
  AddFoundFiles(wildcard, recurse, mask_list, exclusion_list, attributes);
}

void TKfArchive::AddFoundFiles(bool wildcard, bool recurse, const std::string& masks, const std::string& exclusions,
                               std::uint32_t attributes) {
  // The directory bit is dropped from the search attributes, so only files become items.
  const std::uint32_t search = attributes & ~faDirectory;
  std::vector<std::string> excluded;
  // Exclusions are collected with the same attributes and recursion as the masks, so an excluded
  // path has the same form as a found one.
  if (!exclusions.empty()) KfCollectFilesForMasks(tidy_masks(exclusions), search, excluded, recurse);
  std::vector<std::string> found;
  KfCollectFilesForMasks(tidy_masks(masks), search, found, recurse);
  for (const std::string& path : found) {
    bool skip = false;
    for (const std::string& exclusion : excluded)
      if (platform::ansi_same_text(path, exclusion)) skip = true;
    if (skip) continue;
    // The archive's own file, named exactly as the archive: an absolute path stands for itself.
    std::string own = path;
    // A relative path from a wildcard search was found under the base directory, so it gets that
    // prefix before the comparison, which is exact, letter case included.
    if (wildcard && KfClassifyPath(path) != 2 && !base_directory_.empty()) own = platform::folder_prefix(base_directory_) + path;
    if (own == archive_name_) continue;
    // MakeItem is the format's factory; AddItem takes over the result.
    AddItem(MakeItem(path));
  }
}

void TKfArchive::AddItem(std::unique_ptr<TKfArchiveItem> item) {
  RequireOpen();
  // Items marked eaDelete do not block a new item of the same name.
  if (items_->HasLiveName(item->GetStoredName())) {
    // soFreshen wins over soReplace; both update the listed item of that name, and the offered
    // item is destroyed when this returns, as it also is after a declined confirmation.
    if (StoreOptions.Has(soFreshen))
      FreshenItem(*item);
    else if (StoreOptions.Has(soReplace))
      ReplaceItem(*item);
    else
      ReportItemFailure(*item, ptAdd, ecQuandor, 7);
    return;
  }
  bool confirm = true;
  ConfirmItemAction(*item, ptAdd, confirm);
  if (!confirm) return;
  // The bracket covers the append and any AutoSave; the recursive lock lets SaveChanges open its
  // own bracket inside this one.
  TKfBusyScope busy(*this);
  item->Action = eaAdd;
  // From here the list holds the item and the archive's destructor deletes it.
  items_->Append(item.release());
  dirty_ = true;
  if (AutoSave) SaveChanges();
}

std::string TKfArchive::MakeStoredName(const std::string& file_name) {
  std::string name = file_name;
  if (DOSMode) {
    // A drive is recognised only as a colon at index 1, as in C:\a.txt; a name that starts with a
    // backslash counts as rooted, and neither kind gets the base directory.
    bool has_drive = name.find(':') == 1;
    bool rooted = name.find('\\') == 0;
    if (!base_directory_.empty() && !has_drive && !rooted) name = platform::folder_prefix(base_directory_) + name;
    name = KfShortPathOf(name);
  }
  if (StoreOptions.Has(soStripDrive)) KfRemoveDrive(name);
  // Whatever the options, a leading backslash is dropped, so \Data\a.txt is stored as Data\a.txt.
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  if (StoreOptions.Has(soStripPath)) name = ExtractFileName(name);
  if (StoreOptions.Has(soRemoveDots)) KfStripDotDots(name);
  return name;
}

// Goes by name through FindName: gives the newest item with that stored name, deleted or not, or
// -1.
int TKfArchive::IndexOfItem(TKfArchiveItem& item) { return items_->FindName(item.GetStoredName()); }

void TKfArchive::FreshenItem(TKfArchiveItem& item) {
  int index = IndexOfItem(item);
  // An item that is not found by name is ignored without a report.
  if (index >= 0) FreshenItemAt(index);
}

void TKfArchive::FreshenItemAt(int index) { UpdateItemAt(index, ptFreshen, eaFreshen); }

void TKfArchive::ReplaceItem(TKfArchiveItem& item) {
  int index = IndexOfItem(item);
  if (index >= 0) ReplaceItemAt(index);
}

void TKfArchive::ReplaceItemAt(int index) { UpdateItemAt(index, ptReplace, eaReplace); }

void TKfArchive::UpdateItemAt(int index, TKfProcessType process, TKfEntryAction action) {
  RequireOpen();
  // ItemAt throws EListError for an index out of range.
  TKfArchiveItem& item = *items_->ItemAt(index);
  // Saved before the busy bracket opens, so an item never carries two pending actions.
  FlushPending(item);
  TKfBusyScope busy(*this);
  // The source path is set before the change check, since SourceChanged opens that file.
  LocateSource(item);
  if (process == ptFreshen) {
    // Only a changed source is packed again; one that cannot be read is reported and left alone.
    bool changed = false;
    try {
      changed = SourceChanged(item);
    } catch (...) {
      KfErrorReport report = KfClassifyException(std::current_exception());
      ReportItemFailure(item, ptFreshen, report.ErrorClass, report.ErrorCode);
    }
    // A read failure leaves changed false, so the item keeps its action and the archive is not
    // marked.
    if (!changed) return;
  }
  bool confirm = true;
  ConfirmItemAction(item, process, confirm);
  if (!confirm) return;
  item.Action = action;
  dirty_ = true;
  if (AutoSave) SaveChanges();
}

void TKfArchive::RenameItem(TKfArchiveItem& item, const std::string& new_name) {
  RequireOpen();
  // The new name goes through the same store options as the name of an added file.
  std::string stored = MakeStoredName(new_name);
  for (int index = 0; index < items_->ItemTotal(); ++index) {
    TKfArchiveItem* listed = items_->ItemAt(index);
    // Every live item is checked, the renamed item among them, so a new name that is already live
    // is refused and reported.
    if (listed->Action != eaDelete && platform::same_file_name(listed->GetStoredName(), stored)) {
      ReportItemFailure(item, ptMove, ecQuandor, 7);
      return;
    }
  }
  FlushPending(item);
  TKfBusyScope busy(*this);
  bool confirm = true;
  ConfirmItemAction(item, ptMove, confirm);
  if (!confirm) return;
  // Filed under the new name only, so that lookups find it there and no longer under the old one.
  items_->Rename(item, stored);
  item.Action = eaMove;
  dirty_ = true;
  if (AutoSave) SaveChanges();
}

void TKfArchive::FlushPending(TKfArchiveItem& item) {
  // Saves the whole archive, not only this item, whenever the item has a pending action.
  if (item.Action != eaNone) SaveChanges();
}

void TKfArchive::LocateSource(TKfArchiveItem& item) {
  std::string stored = item.GetStoredName();
  std::string source;
  // With recursion on, a bare file name (no backslash, slash or colon) is searched for under the
  // base directory and the first file found is taken; if none is found the source stays empty.
  if (StoreOptions.Has(soRecurse) && stored.find_first_of("\\/:") == std::string::npos) {
    TKfFolderScope scope(base_directory_);
    std::vector<std::string> found;
    KfCollectFiles(stored, faAnyFile & ~faDirectory, found, true);
    if (!found.empty()) source = platform::folder_prefix(base_directory_) + found.front();
  } else {
    // A stored name may come from an archive file: it names nothing outside the folder it is taken in.
    std::string relative = KfSafeRelativePath(stored);
    // With no base directory, the relative name itself is the source.
    source = base_directory_.empty() ? relative : platform::folder_prefix(base_directory_) + relative;
  }
  KfToBackslashes(source);
  item.SourcePath = source;
}

bool TKfArchive::SourceChanged(TKfArchiveItem& item) {
  TKfFolderScope scope(base_directory_);
  // Throws when the source cannot be opened; UpdateItemAt catches this during a freshen.
  TFileStream source(item.SourcePath, fmOpenRead | fmShareDenyWrite | fmNoLink);
  std::uint32_t stamp = source.DosDateTime();
  // The stamp holds the DOS date in its high 16 bits and the time in its low 16: 0x5A216C40 gives
  // date 0x5A21 and time 0x6C40; a difference in either counts as changed.
  return static_cast<std::uint16_t>(stamp >> 16) != item.GetLastModFileDate() ||
         static_cast<std::uint16_t>(stamp & 0xFFFF) != item.GetLastModFileTime();
}

}  // namespace tarvel::archiver
