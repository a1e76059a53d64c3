#pragma once
// The zip writer component through which a program drives one archive file: it keeps its settings while
// no archive is open and hands them to every archive it opens (forwarding each change to an open one),
// relays the archive's hooks to its own events and meters with itself as Sender, and installs the
// helpers that fill each ZIP entry. Five classes, each deriving from the one before:
// TKfBaseComponent, TKfBaseBrowser (owns the archive), TKfCustomZipBrowser (ZIP settings),
// TKfCustomKofter (writing), TKfKofter (the class that programs create).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archiver/runtime/kf_component.h"
#include "archiver/zip/kf_zip_archive.h"

namespace tarvel::archiver {

class TKfBaseComponent : public TComponent {
 public:
  using TComponent::TComponent;
  std::string Version() const { return "3.04"; }
  void ApplyVersion(const std::string&) {}
};

// A component that shows a percentage.
class TKfMeterLink : public TKfBaseComponent {
 public:
  using TKfBaseComponent::TKfBaseComponent;
  virtual void ShowProgress(std::uint8_t progress) = 0;
  virtual void ResetMeter() = 0;
};

// The component's events; Sender is the component.
using TNotifyEvent = std::function<void(TObject& Sender)>;

class TKfBaseBrowser : public TKfBaseComponent {
 public:
  explicit TKfBaseBrowser(TComponent* owner);
  // Frees the archive without saving it.
  ~TKfBaseBrowser() override;

  void Loaded() override;
  void Notification(TComponent& component, TOperation operation) override;

  virtual void ClearMeters();
  virtual void RelayItemProgress(TObject& Sender, TKfArchiveItem* Item, std::uint8_t Progress, bool& Abort);
  virtual void RelayArchiveProgress(TObject& Sender, std::uint8_t Progress, bool& Abort);
  virtual void SignalChange();
  virtual void RelayConfirmItem(TObject& Sender, TKfArchiveItem& Item, TKfProcessType ProcessType, bool& Confirm);
  virtual void RelayLoad(TObject& Sender);
  virtual void RelayItemFailure(TObject& Sender, TKfArchiveItem& Item, TKfProcessType ProcessType,
                                TKfErrorClass ErrorClass, std::int32_t ErrorCode);
  virtual void ApplyOnRequestImage(TKfRequestImageEvent handler);
  // Settings and hooks onto an archive, the open one or one being made.
  virtual void ConfigureArchive(TKfArchive& archive);
  virtual void ApplyFileName(const std::string& value) = 0;

  void ReleaseArchive();
  TKfArchive* Archive() const { return archive_.get(); }

  void ApplyBaseDirectory(const std::string& value);
  void ApplySpanningThreshold(std::int32_t value);
  void ApplyLogFile(const std::string& value);
  void ApplyLogging(bool value);
  void ApplyTempDirectory(const std::string& value);
  // The component is told when a meter goes away, and forgets it.
  void ApplyItemProgressMeter(TKfMeterLink* meter) { ApplyMeter(item_meter_, meter); }
  void ApplyArchiveProgressMeter(TKfMeterLink* meter) { ApplyMeter(archive_meter_, meter); }

  const std::string& BaseDirectory() const { return base_directory_; }
  std::int32_t SpanningThreshold() const { return spanning_threshold_; }
  const std::string& FileName() const { return file_name_; }
  const std::string& LogFile() const { return log_file_; }
  bool Logging() const { return logging_; }
  const std::string& TempDirectory() const { return temp_directory_; }
  TKfArchiveKind ArchiveKind() const { return archive_kind_; }
  TKfMeterLink* ItemProgressMeter() const { return item_meter_; }
  TKfMeterLink* ArchiveProgressMeter() const { return archive_meter_; }
  const TKfRequestImageEvent& OnRequestImage() const { return on_request_image_; }

  std::function<void(TObject& Sender, std::uint8_t Progress, bool& Abort)> OnArchiveProgress;
  std::function<void(TObject& Sender, TKfArchiveItem* Item, std::uint8_t Progress, bool& Abort)> OnArchiveItemProgress;
  TNotifyEvent OnChange;
  std::function<void(TObject& Sender, TKfArchiveItem& Item, TKfProcessType ProcessType, bool& Confirm)>
      OnConfirmProcessItem;
  TNotifyEvent OnLoad;
  std::function<void(TObject& Sender, TKfArchiveItem& Item, TKfProcessType ProcessType, TKfErrorClass ErrorClass,
                     std::int32_t ErrorCode)>
      OnProcessItemFailure;

 protected:
  void ApplyMeter(TKfMeterLink*& field, TKfMeterLink* meter);
  // Ends the open archive (saved first; a failed save leaves it open and raises), then opens the value
  // through the opener. FileName takes the value only once the change succeeded; after a failure past
  // the old archive's end no archive is open and FileName is empty.
  void ChangeFileName(const std::string& value, bool keep_failed_save,
                      const std::function<std::unique_ptr<TKfArchive>(TKfArchiveKind&)>& open);

  std::unique_ptr<TKfArchive> archive_;
  std::string file_name_;

 private:
  std::int32_t spanning_threshold_ = 0;
  TKfMeterLink* item_meter_ = nullptr;
  TKfMeterLink* archive_meter_ = nullptr;
  std::string base_directory_;
  std::string log_file_;
  bool logging_ = false;
  TKfRequestImageEvent on_request_image_;
  std::string temp_directory_;
  TKfArchiveKind archive_kind_ = akUnknown;
};

class TKfCustomZipBrowser : public TKfBaseBrowser {
 public:
  using TKfBaseBrowser::TKfBaseBrowser;

  void ConfigureArchive(TKfArchive& archive) override;
  // Opens only an existing file; an exception from the old archive's save is dropped.
  void ApplyFileName(const std::string& value) override;
  virtual TKfArchiveItem* EntryAt(int index);
  virtual void ApplyArchiveComment(const std::string&) {}

  TKfZipArchive* CurrentArchive() const { return dynamic_cast<TKfZipArchive*>(archive_.get()); }
  void ApplyPassword(const std::string& value);
  void ApplyOnRequestLastDisk(TKfRequestDiskEvent handler);
  void ApplyOnRequestNthDisk(TKfRequestNthDiskEvent handler);
  void ApplyOnRequestBlankDisk(TKfRequestDiskEvent handler);
  const std::string& Password() const { return password_; }

 protected:
  // The open archive as a ZIP archive; another kind: EInvalidCast.
  TKfZipArchive& RequireZip();
  std::unique_ptr<TKfArchive> OpenExisting(const std::string& value, TKfArchiveKind& kind);

  std::string password_;
  TKfRequestDiskEvent on_request_last_disk_;
  TKfRequestNthDiskEvent on_request_nth_disk_;
  TKfRequestDiskEvent on_request_blank_disk_;
};

class TKfCustomKofter : public TKfCustomZipBrowser {
 public:
  explicit TKfCustomKofter(TComponent* owner);

  void Notification(TComponent& component, TOperation operation) override;
  void ClearMeters() override;
  void ConfigureArchive(TKfArchive& archive) override;
  // Creates the archive file when it does not exist.
  void ApplyFileName(const std::string& value) override;
  void ApplyArchiveComment(const std::string& text) override;
  virtual void RelayConfirmSave(TObject& Sender, bool& Confirm);
  virtual void RelaySaved(TObject& Sender);
  void RelaySaveProgress(TObject& Sender, std::uint8_t Progress, bool& Abort);
  void PackFileEntry(TObject& Sender, TKfArchiveItem& Item, TStream& OutStream);
  void PackStreamEntry(TObject& Sender, TKfArchiveItem& Item, TStream& OutStream, TStream* InStream);

  void AddMatchingFiles(const std::string& mask, std::int32_t attributes);
  void SaveChanges();

  void ApplyAutoSave(bool value);
  void ApplyCompressionMethodToUse(TKfZipSupportedMethod value);
  void ApplyDeflationOption(TKfZipDeflationOption value);
  void ApplyDOSMode(bool value);
  void ApplyStoreOptions(TKfStoreOptions value);
  void ApplyArchiveSaveProgressMeter(TKfMeterLink* meter) { ApplyMeter(save_meter_, meter); }

  bool AutoSave() const { return auto_save_; }
  TKfZipSupportedMethod CompressionMethodToUse() const { return method_; }
  TKfZipDeflationOption DeflationOption() const { return deflation_; }
  bool DOSMode() const { return dos_mode_; }
  TKfStoreOptions StoreOptions() const { return store_options_; }
  TKfMeterLink* ArchiveSaveProgressMeter() const { return save_meter_; }

  std::function<void(TObject& Sender, bool& Confirm)> OnConfirmSave;
  TNotifyEvent OnSave;
  std::function<void(TObject& Sender, std::uint8_t Progress, bool& Abort)> OnArchiveSaveProgress;

 private:
  bool auto_save_ = false;
  TKfZipSupportedMethod method_ = smBestMethod;
  TKfZipDeflationOption deflation_ = doNormal;
  bool dos_mode_ = false;
  TKfMeterLink* save_meter_ = nullptr;
  TKfStoreOptions store_options_;
};

class TKfKofter : public TKfCustomKofter {
 public:
  using TKfCustomKofter::TKfCustomKofter;
};

// The kind of a file: by its content when it exists and is not empty, else by its extension.
TKfArchiveKind KfArchiveKindOf(const std::string& file_name);

}  // namespace tarvel::archiver
