/*
 * Picks an archive kind from a file name and wraps the open TKfArchive in browser components that
 * hold settings, meters and event handlers for it. TKfBaseBrowser keeps the shared settings and
 * relays the archive's progress, confirmation, load and failure events to its own handlers and
 * meters. TKfCustomZipBrowser opens only existing ZIP kinds and adds the password and disk
 * requests, and TKfCustomKofter can also create a new ZIP file and installs the packing helpers.
 * Each Apply method stores the value and then pushes it into the open archive, and
 * ConfigureArchive copies every stored value into a newly made archive, so settings made before or
 * after opening both reach it.
 */
#include "archiver/writer/kf_kofter.h"

#include "archiver/files/kf_file_search.h"
#include "archiver/runtime/kf_file_names.h"
#include "archiver/zip/kf_zip_pack.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::archiver {

namespace {

// The three kinds the ZIP browsers accept; any other kind makes OpenExisting throw.
bool is_zip_kind(TKfArchiveKind kind) { return kind == akZip || kind == akSpannedZip || kind == akSelfExtractingZip; }

}  // namespace

// The content decides for an existing file with data, the extension alone otherwise, compared
// upper-cased so ".zip" matches. For example, a missing "new.zip" gives akZip, an existing empty
// "old.zip" also gives akZip, and an existing non-empty "x.tar" gives akUnknown.
TKfArchiveKind KfArchiveKindOf(const std::string& file_name) {
  std::string extension = platform::ascii_upper_case(ExtractFileExt(file_name));
  if (platform::file_exists(file_name) && KfSizeOfFile(file_name) != 0) {
    // This system has no TAR, GZIP or cabinet archives, and so no content checks for them.
    if (extension != ".EXE" && extension != ".ZIP") return akUnknown;
    // Opened read-only without denying others, so a file another process holds open can still be
    // probed.
    TFileStream stream(file_name, fmOpenRead | fmShareDenyNone);
    return extension == ".EXE" ? KfProbeSelfExtractingZip(stream) : KfProbeZip(stream);
  }
  if (extension == ".ZIP") return akZip;
  if (extension == ".TAR") return akTar;
  if (extension == ".GZ") return akGzip;
  if (extension == ".TGZ") return akGzippedTar;
  if (extension == ".CAB") return akCab;
  return akUnknown;
}

// ---- TKfBaseBrowser

TKfBaseBrowser::TKfBaseBrowser(TComponent* owner) : TKfBaseComponent(owner) {}

// The archive is released here, before the browser's other members are destroyed.
TKfBaseBrowser::~TKfBaseBrowser() { archive_.reset(); }

void TKfBaseBrowser::Loaded() {
  TKfBaseComponent::Loaded();
  // Fired once after the properties are loaded, so listeners see the starting state.
  SignalChange();
}

void TKfBaseBrowser::Notification(TComponent& component, TOperation operation) {
  TKfBaseComponent::Notification(component, operation);
  // Meter pointers are cleared when their component goes away, so the relays never call a
  // destroyed meter.
  if (operation != opRemove) return;
  if (item_meter_ == &component) item_meter_ = nullptr;
  if (archive_meter_ == &component) archive_meter_ = nullptr;
}

void TKfBaseBrowser::ApplyMeter(TKfMeterLink*& field, TKfMeterLink* meter) {
  field = meter;
  // Registers for the removal notice that Notification above acts on.
  if (meter != nullptr) FreeNotification(*meter);
}

void TKfBaseBrowser::ClearMeters() {
  if (archive_meter_ != nullptr) archive_meter_->ResetMeter();
  if (item_meter_ != nullptr) item_meter_->ResetMeter();
}

void TKfBaseBrowser::RelayItemProgress(TObject&, TKfArchiveItem* Item, std::uint8_t Progress, bool& Abort) {
  // Abort starts false for each step; the meter is updated before the handler gets a chance to set
  // it.
  Abort = false;
  if (item_meter_ != nullptr) item_meter_->ShowProgress(Progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(*this, Item, Progress, Abort);
}

void TKfBaseBrowser::RelayArchiveProgress(TObject&, std::uint8_t Progress, bool& Abort) {
  Abort = false;
  if (archive_meter_ != nullptr) archive_meter_->ShowProgress(Progress);
  if (OnArchiveProgress) OnArchiveProgress(*this, Progress, Abort);
}

void TKfBaseBrowser::SignalChange() {
  if (OnChange) OnChange(*this);
}

void TKfBaseBrowser::RelayConfirmItem(TObject&, TKfArchiveItem& Item, TKfProcessType ProcessType, bool& Confirm) {
  // Confirm defaults to true, and the item meter is reset so each confirmed item's progress starts
  // again from zero.
  Confirm = true;
  if (item_meter_ != nullptr) item_meter_->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(*this, Item, ProcessType, Confirm);
}

void TKfBaseBrowser::RelayLoad(TObject&) {
  if (OnLoad) OnLoad(*this);
}

void TKfBaseBrowser::RelayItemFailure(TObject&, TKfArchiveItem& Item, TKfProcessType ProcessType,
                                      TKfErrorClass ErrorClass, std::int32_t ErrorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(*this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TKfBaseBrowser::ApplyOnRequestImage(TKfRequestImageEvent handler) {
  on_request_image_ = std::move(handler);
  if (archive_) archive_->OnRequestImage = on_request_image_;
}

void TKfBaseBrowser::ConfigureArchive(TKfArchive& archive) {
  // Meters are cleared first, so a newly configured archive starts with empty meters.
  ClearMeters();
  archive.ApplySpanningThreshold(spanning_threshold_);
  archive.ApplyLogFile(log_file_);
  archive.ApplyLogging(logging_);
  archive.TempDirectory = temp_directory_;
  archive.ApplyBaseDirectory(base_directory_);
  // The stored base directory is read back from the archive, so it holds the value the archive
  // accepted rather than the one given.
  base_directory_ = archive.BaseDirectory();
  // These relays capture this browser, so the archive calls into it for as long as it keeps them.
  archive.OnArchiveProgress = [this](TObject& s, std::uint8_t p, bool& a) { RelayArchiveProgress(s, p, a); };
  archive.OnItemProgress = [this](TObject& s, TKfArchiveItem* i, std::uint8_t p, bool& a) {
    RelayItemProgress(s, i, p, a);
  };
  archive.OnConfirmItem = [this](TObject& s, TKfArchiveItem& i, TKfProcessType t, bool& c) {
    RelayConfirmItem(s, i, t, c);
  };
  archive.OnLoad = [this](TObject& s) { RelayLoad(s); };
  archive.OnItemFailure = [this](TObject& s, TKfArchiveItem& i, TKfProcessType t, TKfErrorClass e, std::int32_t c) {
    RelayItemFailure(s, i, t, e, c);
  };
  archive.OnRequestImage = on_request_image_;
}

void TKfBaseBrowser::ChangeFileName(const std::string& value, bool keep_failed_save,
                                    const std::function<std::unique_ptr<TKfArchive>(TKfArchiveKind&)>& open) {
  if (archive_) {
    // With keep_failed_save a throwing save propagates and leaves the current archive and name as
    // they were; without it the failure is only noted and the archive is dropped.
    if (keep_failed_save) {
      archive_->SaveChanges();
    } else {
      try {
        archive_->SaveChanges();
      } catch (...) {
        // Asked not to keep a failed save: the archive is let go, its failure only noted.
        static platform::RareNote failures;
        failures.note_failure("a save on the change of the archive's name");
      }
    }
  }
  // The old archive and name are cleared before opening, so a throwing open leaves the browser
  // with no archive and an empty name.
  archive_.reset();
  file_name_.clear();
  if (!value.empty()) {
    TKfArchiveKind kind = akUnknown;
    // The callback may return null, as the ZIP browser does for a missing file; the name is still
    // stored below.
    std::unique_ptr<TKfArchive> opened = open(kind);
    archive_kind_ = kind;
    archive_ = std::move(opened);
  }
  file_name_ = value;
  SignalChange();
}

void TKfBaseBrowser::ReleaseArchive() {
  // Without a name there is nothing to release; otherwise the empty name saves and drops the
  // archive through ApplyFileName.
  if (file_name_.empty()) return;
  ApplyFileName("");
}

void TKfBaseBrowser::ApplyBaseDirectory(const std::string& value) {
  // Without an archive the value is kept as given; with one, the value the archive reports after
  // applying it is kept.
  if (!archive_) {
    base_directory_ = value;
    return;
  }
  archive_->ApplyBaseDirectory(value);
  base_directory_ = archive_->BaseDirectory();
}

void TKfBaseBrowser::ApplySpanningThreshold(std::int32_t value) {
  spanning_threshold_ = value;
  if (archive_) archive_->ApplySpanningThreshold(value);
}

void TKfBaseBrowser::ApplyLogFile(const std::string& value) {
  log_file_ = value;
  if (archive_) archive_->ApplyLogFile(value);
  // A non-empty log file turns logging on and an empty one turns it off.
  ApplyLogging(!value.empty());
}

void TKfBaseBrowser::ApplyLogging(bool value) {
  logging_ = value;
  if (archive_) archive_->ApplyLogging(value);
}

void TKfBaseBrowser::ApplyTempDirectory(const std::string& value) {
  temp_directory_ = value;
  if (archive_) archive_->TempDirectory = value;
}

// ---- TKfCustomZipBrowser

void TKfCustomZipBrowser::ConfigureArchive(TKfArchive& archive) {
  TKfBaseBrowser::ConfigureArchive(archive);
  // A non-ZIP archive gets only the base settings.
  if (auto* zip = dynamic_cast<TKfZipArchive*>(&archive)) {
    zip->Password = password_;
    zip->OnRequestLastDisk = on_request_last_disk_;
    zip->OnRequestNthDisk = on_request_nth_disk_;
  }
}

std::unique_ptr<TKfArchive> TKfCustomZipBrowser::OpenExisting(const std::string& value, TKfArchiveKind& kind) {
  kind = KfArchiveKindOf(value);
  // Throws EKfUnhandledType for a non-ZIP kind, such as akUnknown for an existing non-empty ".tar"
  // file.
  if (!is_zip_kind(kind)) throw EKfUnhandledType();
  auto made = std::make_unique<TKfZipArchive>(value, fmOpenRead | fmShareDenyNone);
  // Configured before loading, so the progress and load events raised while loading already reach
  // this browser.
  ConfigureArchive(*made);
  made->LoadContents();
  return made;
}

void TKfCustomZipBrowser::ApplyFileName(const std::string& value) {
  // A failed save on a change of name is only noted here, and a missing file gives no archive
  // while the name is still kept.
  ChangeFileName(value, false, [&](TKfArchiveKind& kind) -> std::unique_ptr<TKfArchive> {
    if (!platform::file_exists(value)) return nullptr;
    return OpenExisting(value, kind);
  });
}

TKfArchiveItem* TKfCustomZipBrowser::EntryAt(int index) {
  if (!archive_) throw EKfNoArchive();
  return archive_->Items().ItemAt(index);
}

TKfZipArchive& TKfCustomZipBrowser::RequireZip() {
  auto* zip = dynamic_cast<TKfZipArchive*>(archive_.get());
  // Throws EInvalidCast when the open archive is not a ZIP archive; the Apply methods call this
  // only when an archive is open.
  if (zip == nullptr) throw EInvalidCast();
  return *zip;
}

void TKfCustomZipBrowser::ApplyPassword(const std::string& value) {
  password_ = value;
  if (archive_) RequireZip().Password = value;
}

void TKfCustomZipBrowser::ApplyOnRequestLastDisk(TKfRequestDiskEvent handler) {
  on_request_last_disk_ = std::move(handler);
  if (archive_) RequireZip().OnRequestLastDisk = on_request_last_disk_;
}

void TKfCustomZipBrowser::ApplyOnRequestNthDisk(TKfRequestNthDiskEvent handler) {
  on_request_nth_disk_ = std::move(handler);
  if (archive_) RequireZip().OnRequestNthDisk = on_request_nth_disk_;
}

void TKfCustomZipBrowser::ApplyOnRequestBlankDisk(TKfRequestDiskEvent handler) {
  // This handler reaches a newly made archive only through TKfCustomKofter::ConfigureArchive; the
  // ZIP browser's own ConfigureArchive does not pass it on.
  on_request_blank_disk_ = std::move(handler);
  if (archive_) RequireZip().OnRequestBlankDisk = on_request_blank_disk_;
}

// ---- TKfCustomKofter

TKfCustomKofter::TKfCustomKofter(TComponent* owner) : TKfCustomZipBrowser(owner) {
  // No archive exists yet, so these defaults are only stored and reach an archive later through
  // ConfigureArchive.
  ApplyCompressionMethodToUse(smBestMethod);
  ApplyDeflationOption(doNormal);
  ApplyStoreOptions(TKfStoreOptions::Of({soStripDrive, soRemoveDots}));
}

void TKfCustomKofter::Notification(TComponent& component, TOperation operation) {
  TKfCustomZipBrowser::Notification(component, operation);
  if (operation == opRemove && save_meter_ == &component) save_meter_ = nullptr;
}

void TKfCustomKofter::ClearMeters() {
  TKfCustomZipBrowser::ClearMeters();
  if (save_meter_ != nullptr) save_meter_->ResetMeter();
}

void TKfCustomKofter::ConfigureArchive(TKfArchive& archive) {
  TKfCustomZipBrowser::ConfigureArchive(archive);
  auto* zip = dynamic_cast<TKfZipArchive*>(&archive);
  if (zip == nullptr) return;
  zip->AutoSave = auto_save_;
  zip->CompressionMethodToUse = method_;
  zip->DeflationOption = deflation_;
  zip->DOSMode = dos_mode_;
  zip->StoreOptions = store_options_;
  zip->OnSaveProgress = [this](TObject& s, std::uint8_t p, bool& a) { RelaySaveProgress(s, p, a); };
  zip->OnConfirmSave = [this](TObject& s, bool& c) { RelayConfirmSave(s, c); };
  // The archive calls the pack helpers with itself as Sender and the entry as Item.
  zip->OnRequestBlankDisk = on_request_blank_disk_;
  zip->OnSave = [this](TObject& s) { RelaySaved(s); };
  zip->InsertHelper = [this](TObject& s, TKfArchiveItem& i, TStream& o) { PackFileEntry(s, i, o); };
  zip->InsertFromStreamHelper = [this](TObject& s, TKfArchiveItem& i, TStream& o, TStream* in) {
    PackStreamEntry(s, i, o, in);
  };
}

void TKfCustomKofter::ApplyFileName(const std::string& value) {
  // A failed save on a change of name propagates here. An existing file is opened as in the ZIP
  // browser; a missing one must be named ".ZIP" and is created empty without loading, so
  // "backup.tgz" gives akGzippedTar and throws.
  ChangeFileName(value, true, [&](TKfArchiveKind& kind) -> std::unique_ptr<TKfArchive> {
    if (platform::file_exists(value)) return OpenExisting(value, kind);
    kind = KfArchiveKindOf(value);
    if (kind != akZip) throw EKfUnhandledType();
    auto made = std::make_unique<TKfZipArchive>(value, fmCreate);
    ConfigureArchive(*made);
    return made;
  });
}

void TKfCustomKofter::ApplyArchiveComment(const std::string& text) {
  if (!archive_) throw EKfNoArchive();
  RequireZip().SetArchiveComment(text);
}

void TKfCustomKofter::RelayConfirmSave(TObject&, bool& Confirm) {
  Confirm = true;
  if (OnConfirmSave) OnConfirmSave(*this, Confirm);
}

void TKfCustomKofter::RelaySaved(TObject&) {
  if (OnSave) OnSave(*this);
}

void TKfCustomKofter::RelaySaveProgress(TObject&, std::uint8_t Progress, bool& Abort) {
  Abort = false;
  if (save_meter_ != nullptr) save_meter_->ShowProgress(Progress);
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(*this, Progress, Abort);
}

void TKfCustomKofter::PackFileEntry(TObject& Sender, TKfArchiveItem& Item, TStream& OutStream) {
  // Both the archive and the entry must be ZIP types, or EInvalidCast is thrown before any
  // packing.
  auto* zip = dynamic_cast<TKfZipArchive*>(&Sender);
  auto* item = dynamic_cast<TKfZipItem*>(&Item);
  if (zip == nullptr || item == nullptr) throw EInvalidCast();
  KfPackFile(*zip, *item, OutStream);
}

void TKfCustomKofter::PackStreamEntry(TObject& Sender, TKfArchiveItem& Item, TStream& OutStream, TStream* InStream) {
  // A missing input stream is rejected before the type checks.
  if (InStream == nullptr) throw EKfZipNoInsertion();
  auto* zip = dynamic_cast<TKfZipArchive*>(&Sender);
  auto* item = dynamic_cast<TKfZipItem*>(&Item);
  if (zip == nullptr || item == nullptr) throw EInvalidCast();
  KfPackStream(*zip, *item, OutStream, *InStream);
}

void TKfCustomKofter::AddMatchingFiles(const std::string& mask, std::int32_t attributes) {
  if (!archive_) throw EKfNoArchive();
  // The attributes are DOS bits used as unsigned, for example faAnyFile (63) for every kind of
  // entry.
  archive_->AddMatchingFiles(mask, static_cast<std::uint32_t>(attributes));
  SignalChange();
}

void TKfCustomKofter::SaveChanges() {
  // With no archive open this quietly does nothing, while AddMatchingFiles throws EKfNoArchive.
  if (!archive_) return;
  archive_->SaveChanges();
  SignalChange();
}

void TKfCustomKofter::ApplyAutoSave(bool value) {
  auto_save_ = value;
  if (archive_) archive_->AutoSave = value;
}

void TKfCustomKofter::ApplyCompressionMethodToUse(TKfZipSupportedMethod value) {
  method_ = value;
  if (archive_) RequireZip().CompressionMethodToUse = value;
}

void TKfCustomKofter::ApplyDeflationOption(TKfZipDeflationOption value) {
  deflation_ = value;
  if (archive_) RequireZip().DeflationOption = value;
}

void TKfCustomKofter::ApplyDOSMode(bool value) {
  dos_mode_ = value;
  if (archive_) archive_->DOSMode = value;
}

void TKfCustomKofter::ApplyStoreOptions(TKfStoreOptions value) {
  store_options_ = value;
  if (archive_) archive_->StoreOptions = value;
}

}  // namespace tarvel::archiver
