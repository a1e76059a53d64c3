#pragma once
// The archive apart from its format: the archive file's stream, the item list, the settings and the
// hooks through which it reports to its owner, the busy bracket, saving, loading, the base folder, the
// log, and adding and updating items. A format derives from it and supplies the format operations.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "archiver/archive/kf_archive_items.h"
#include "archiver/archive/kf_pad_lock.h"
#include "archiver/archive/kf_span_stream.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_streams.h"

namespace tarvel::archiver {

enum TKfArchiveState : std::uint8_t { arInvalid = 0, arIdle = 1, arBusy = 2 };

enum TKfStoreOption : std::uint8_t {
  soStripDrive = 0,
  soStripPath = 1,
  soRemoveDots = 2,
  soRecurse = 3,
  soFreshen = 4,
  soReplace = 5,
};

// A set of store options in one byte, option n in bit n.
struct TKfStoreOptions {
  std::uint8_t Bits = 0;

  static TKfStoreOptions Of(std::initializer_list<TKfStoreOption> options) {
    TKfStoreOptions set;
    for (TKfStoreOption option : options) set.Include(option);
    return set;
  }
  bool Has(TKfStoreOption option) const { return (Bits & (1u << option)) != 0; }
  void Include(TKfStoreOption option) { Bits = static_cast<std::uint8_t>(Bits | (1u << option)); }
  void Exclude(TKfStoreOption option) { Bits = static_cast<std::uint8_t>(Bits & ~(1u << option)); }
  bool operator==(const TKfStoreOptions& other) const { return Bits == other.Bits; }
};

enum TKfProcessType : std::uint8_t {
  ptAdd = 0,
  ptDelete = 1,
  ptExtract = 2,
  ptFreshen = 3,
  ptMove = 4,
  ptReplace = 5,
  ptFoundUnhandled = 6,
};

// Hooks: an unset hook is skipped. Sender is the archive.
using TKfArchiveEvent = std::function<void(TObject& Sender)>;
using TKfArchiveConfirmEvent = std::function<void(TObject& Sender, bool& Confirm)>;
using TKfArchiveProgressEvent = std::function<void(TObject& Sender, std::uint8_t Progress, bool& Abort)>;
using TKfArchiveItemConfirmEvent =
    std::function<void(TObject& Sender, TKfArchiveItem& Item, TKfProcessType ProcessType, bool& Confirm)>;
using TKfArchiveItemFailureEvent = std::function<void(TObject& Sender, TKfArchiveItem& Item, TKfProcessType ProcessType,
                                                      TKfErrorClass ErrorClass, std::int32_t ErrorCode)>;
// Asks whether an existing file may be overwritten by an extraction; no Sender.
using TKfOverwriteConfirmEvent = std::function<void(std::string& FileName, bool& Confirm)>;
// The item is the archive's current item, which may be none.
using TKfArchiveItemProgressEvent =
    std::function<void(TObject& Sender, TKfArchiveItem* Item, std::uint8_t Progress, bool& Abort)>;

class TKfArchive : public TObject {
 public:
  // Opens or creates the file (by the span stream's file mode) through a span stream on removable or
  // local media; the base folder is the program's own folder. The span stream's failures pass on.
  TKfArchive(const std::string& file_name, std::uint16_t mode);
  ~TKfArchive() override;
  TKfArchive(const TKfArchive&) = delete;
  TKfArchive& operator=(const TKfArchive&) = delete;

  // The format operations.
  virtual std::unique_ptr<TKfArchiveItem> MakeItem(const std::string& file_name) = 0;
  virtual void UnpackItemAt(int index, const std::string& target_file_name) = 0;
  virtual void UnpackItemToStreamAt(int index, TStream& stream) = 0;
  virtual void ReadCentralDirectory() = 0;
  virtual void WriteArchive() = 0;
  virtual void VerifyItemAt(int index) = 0;

  // Reports and confirmations through the hooks.
  virtual void ReportItemFailure(TKfArchiveItem& item, TKfProcessType process, TKfErrorClass error_class,
                                 std::int32_t error_code);
  virtual void ReportSaveProgress(std::uint8_t progress, bool& abort);
  virtual void ReportArchiveProgress(std::uint8_t progress, bool& abort);
  virtual void ReportItemProgress(TKfArchiveItem* item, std::uint8_t progress, bool& abort);
  virtual void ConfirmItemAction(TKfArchiveItem& item, TKfProcessType process, bool& confirm);
  virtual void ConfirmSaving(bool& confirm);
  virtual void AnnounceLoaded();
  virtual void ForwardItemProgress(std::uint8_t progress, bool& abort);
  virtual void AnnounceSaved();

  virtual std::string MakeStoredName(const std::string& file_name);
  virtual std::int64_t QuerySpanningThreshold() { return spanning_threshold_; }
  virtual void ApplySpanningThreshold(std::int64_t threshold) { spanning_threshold_ = threshold; }
  // Takes over the offered item: lists it, or destroys it.
  virtual void AddItem(std::unique_ptr<TKfArchiveItem> item);
  virtual void LoadContents();
  virtual void RenameItem(TKfArchiveItem& item, const std::string& new_name);
  virtual void SaveChanges();
  // EKfAbortProgress when the item-progress hook asks to stop.
  virtual void ProgressStep(std::uint8_t progress);
  virtual void DeflateProgressStep(std::uint8_t progress);
  // A span stream asks for its next medium; this archive kind has none: EKfSpanningNotSupported.
  virtual void RequestSpanMedia(TObject& Sender, std::int32_t ImageNumber, std::string& ImageName, bool& Abort);

  int ItemCount() const { return items_ ? items_->ItemTotal() : 0; }
  TKfArchiveList& Items() { return *items_; }
  void RequireOpen() const;
  void BeginBusy();
  void EndBusy();
  void ApplyBaseDirectory(const std::string& folder);
  void ApplyLogFile(const std::string& name) { log_file_ = name; }
  void ApplyLogging(bool flag);
  // Kinds 0 to 5 the process types, 6 the log's opening, 7 an unhandled entity.
  void WriteLogLine(const std::string& name, int kind);

  // Adding and updating (nothing is written until the next save).
  void AddMatchingFiles(const std::string& masks, std::uint32_t attributes);
  void AddMatchingFilesExcept(const std::string& masks, const std::string& exclusions, std::uint32_t attributes);
  int IndexOfItem(TKfArchiveItem& item);
  void FreshenItem(TKfArchiveItem& item);
  void FreshenItemAt(int index);
  void ReplaceItem(TKfArchiveItem& item);
  void ReplaceItemAt(int index);
  void FlushPending(TKfArchiveItem& item);
  void LocateSource(TKfArchiveItem& item);
  bool SourceChanged(TKfArchiveItem& item);

  TKfArchiveState State() const { return state_; }
  const std::string& ArchiveName() const { return archive_name_; }
  const std::string& BaseDirectory() const { return base_directory_; }
  const std::string& LogFile() const { return log_file_; }
  bool Logging() const { return logging_; }
  bool IsLogOpen() const { return log_ != nullptr; }
  bool Dirty() const { return dirty_; }
  bool Spanned() const { return spanned_; }
  std::uint16_t Mode() const { return mode_; }
  TStream* ArchiveStream() const { return archive_stream_; }
  TKfArchiveItem* CurrentItem() const { return current_item_; }
  int LockHolds() const { return lock_->Count(); }

  bool AutoSave = false;
  bool DOSMode = false;
  TKfStoreOptions StoreOptions;
  std::string TempDirectory;  // empty: the system's temporary folder
  TStream* InputStream = nullptr;  // source of an entry added from a stream; not owned
  std::uint8_t ExtractOptions = 0;  // for extraction, which this system does not do

  TKfArchiveItemFailureEvent OnItemFailure;
  TKfArchiveProgressEvent OnArchiveProgress;
  TKfArchiveProgressEvent OnSaveProgress;
  TKfArchiveItemProgressEvent OnItemProgress;
  TKfArchiveItemConfirmEvent OnConfirmItem;
  TKfArchiveConfirmEvent OnConfirmSave;
  TKfArchiveEvent OnLoad;
  TKfProgressStepEvent OnProgressStep;  // bound to ForwardItemProgress
  TKfRequestImageEvent OnRequestImage;
  TKfArchiveEvent OnSave;
  TKfOverwriteConfirmEvent OnConfirmOverwrite;  // for extraction; nothing here sets or calls it

 protected:
  // A span stream on the archive's file, or on another file, with this archive's hooks bound.
  std::unique_ptr<TKfSpanStream> MakeSpanStream(std::uint16_t mode, TKfSpanMedia media, std::int64_t threshold) {
    return MakeSpanStream(archive_name_, mode, media, threshold);
  }
  std::unique_ptr<TKfSpanStream> MakeSpanStream(const std::string& file_name, std::uint16_t mode, TKfSpanMedia media,
                                                std::int64_t threshold);
  // Frees an owned stream and takes the new one.
  void ReplaceArchiveStream(std::unique_ptr<TStream> stream);
  void CloseArchiveStream();
  void SetState(TKfArchiveState state) { state_ = state; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  void SetSpanned(bool spanned) { spanned_ = spanned; }
  void SetCurrentItem(TKfArchiveItem* item) { current_item_ = item; }

 private:
  // Freshening and replacing a listed item: its pending change saved first, its source found, the
  // change confirmed and marked for the next save.
  void UpdateItemAt(int index, TKfProcessType process, TKfEntryAction action);
  void AddFoundFiles(bool wildcard, bool recurse, const std::string& masks, const std::string& exclusions,
                     std::uint32_t attributes);
  void CloseLog();

  TStream* archive_stream_ = nullptr;
  TKfArchiveState state_ = arInvalid;
  std::string archive_name_;
  std::string base_directory_;
  TKfArchiveItem* current_item_ = nullptr;
  bool dirty_ = false;
  std::int64_t spanning_threshold_ = 0;
  std::unique_ptr<TKfArchiveList> items_;
  std::string log_file_;
  bool logging_ = false;
  std::unique_ptr<TFileStream> log_;
  std::uint16_t mode_ = 0;
  bool owns_stream_ = false;
  std::unique_ptr<TKfPadLock> lock_;
  bool spanned_ = false;
};

// Opens the archive's busy bracket for a scope; closes it however the scope ends.
class TKfBusyScope {
 public:
  explicit TKfBusyScope(TKfArchive& archive) : archive_(archive) { archive_.BeginBusy(); }
  ~TKfBusyScope() { archive_.EndBusy(); }
  TKfBusyScope(const TKfBusyScope&) = delete;
  TKfBusyScope& operator=(const TKfBusyScope&) = delete;

 private:
  TKfArchive& archive_;
};

}  // namespace tarvel::archiver
