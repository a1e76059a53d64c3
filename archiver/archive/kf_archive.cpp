/*
 * Implements the format-independent part of the archive. Construction opens the archive stream and
 * binds its hooks. The Report, Confirm and Announce methods pass events to the owner's hooks, with
 * defaults that let the work go on when no hook is set. BeginBusy and EndBusy bracket work under
 * the pad lock, and SaveChanges and LoadContents wrap the format's WriteArchive and
 * ReadCentralDirectory in such a bracket before calling the save or load hook. ApplyLogging opens
 * the log file, and each confirmed item action then adds one line to it.
 */
#include "archiver/archive/kf_archive.h"

#include <ctime>

#include "archiver/files/kf_drives.h"
#include "archiver/files/kf_file_search.h"
#include "tarvel/platform/date_time_text.h"
#include "tarvel/platform/paths.h"

namespace tarvel::archiver {

namespace {

// The log's word for each kind: the message codes of the table.
constexpr std::int32_t kLogWordCodes[] = {310, 311, 312, 313, 314, 315, 316, 513};

// Kinds 0 to 5 are the process types unchanged; ptFoundUnhandled, value 6, goes to kind 7 because
// kind 6 is the log's opening line.
int log_kind_of(TKfProcessType process) { return process == ptFoundUnhandled ? 7 : static_cast<int>(process); }

// The run time's DateTimeToStr of the present moment.
std::string local_date_time() {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // Gives an empty time text when localtime fails, so the log line is still written.
  return local ? platform::date_time_text(*local) : std::string();
}

}  // namespace

TKfArchive::TKfArchive(const std::string& file_name, std::uint16_t mode) : archive_name_(file_name), mode_(mode) {
  state_ = arInvalid;
  // spanning_threshold_ still holds its initial 0 here; the media kind follows from the drive the
  // file is on.
  std::unique_ptr<TKfSpanStream> stream =
      MakeSpanStream(mode, KfIsOnRemovableDrive(file_name) ? mkRemovable : mkLocal, spanning_threshold_);
  // Kept as a raw pointer with owns_stream_ set, so CloseArchiveStream frees it;
  // ReplaceArchiveStream keeps the same rule.
  archive_stream_ = stream.release();
  owns_stream_ = true;
  OnProgressStep = [this](std::uint8_t progress, bool& abort) { ForwardItemProgress(progress, abort); };
  spanned_ = false;
  // A constructor that throws gets no destructor call, so the stream is closed here before the
  // failure (EKfNoSuchDirectory for a missing folder) goes on.
  try {
    ApplyBaseDirectory(platform::program_folder());
  } catch (...) {
    CloseArchiveStream();
    throw;
  }
  dirty_ = false;
  AutoSave = false;
  items_ = std::make_unique<TKfArchiveList>();
  lock_ = std::make_unique<TKfPadLock>();
  StoreOptions = TKfStoreOptions();
  // Only a fully built archive leaves arInvalid, which RequireOpen refuses.
  state_ = arIdle;
}

TKfArchive::~TKfArchive() {
  if (items_) {
    // The list lets go of the items before they are destroyed, last first.
    std::vector<TKfArchiveItem*> items;
    // Pointers are collected from the last index down, and the list's links are cleared and the
    // list destroyed before any item is deleted, because the list does not own its items.
    for (int index = items_->ItemTotal() - 1; index >= 0; --index) items.push_back(items_->ItemAt(index));
    items_->Reset();
    items_.reset();
    for (TKfArchiveItem* item : items) delete item;
  }
  lock_.reset();
  CloseArchiveStream();
  log_.reset();
}

std::unique_ptr<TKfSpanStream> TKfArchive::MakeSpanStream(const std::string& file_name, std::uint16_t mode,
                                                          TKfSpanMedia media, std::int64_t threshold) {
  auto stream = std::make_unique<TKfSpanStream>(file_name, threshold, media, mode);
  stream->OnRequestImage = [this](TObject& sender, std::int32_t image, std::string& name, bool& abort) {
    RequestSpanMedia(sender, image, name, abort);
  };
  stream->OnProgress = [this](std::uint8_t progress, bool& abort) { ReportSaveProgress(progress, abort); };
  return stream;
}

void TKfArchive::ReplaceArchiveStream(std::unique_ptr<TStream> stream) {
  CloseArchiveStream();
  archive_stream_ = stream.release();
  owns_stream_ = true;
}

void TKfArchive::CloseArchiveStream() {
  // A stream that is not owned is only forgotten; the pointer is cleared either way, so a second
  // call does nothing.
  if (owns_stream_) delete archive_stream_;
  archive_stream_ = nullptr;
}

void TKfArchive::ReportItemFailure(TKfArchiveItem& item, TKfProcessType process, TKfErrorClass error_class,
                                   std::int32_t error_code) {
  if (OnItemFailure) OnItemFailure(*this, item, process, error_class, error_code);
}

void TKfArchive::ReportSaveProgress(std::uint8_t progress, bool& abort) {
  // abort starts false, so an unset hook, or one that leaves it alone, lets the work go on; the
  // other report methods keep the same rule.
  abort = false;
  if (OnSaveProgress) OnSaveProgress(*this, progress, abort);
}

void TKfArchive::ReportArchiveProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(*this, progress, abort);
}

void TKfArchive::ReportItemProgress(TKfArchiveItem* item, std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnItemProgress) OnItemProgress(*this, item, progress, abort);
}

void TKfArchive::ConfirmItemAction(TKfArchiveItem& item, TKfProcessType process, bool& confirm) {
  // confirm starts true, so without a hook every action goes ahead.
  confirm = true;
  if (OnConfirmItem) OnConfirmItem(*this, item, process, confirm);
  // Only confirmed actions are logged; WriteLogLine does nothing while no log file is open.
  if (confirm && logging_) WriteLogLine(item.GetStoredName(), log_kind_of(process));
}

void TKfArchive::ConfirmSaving(bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(*this, confirm);
}

void TKfArchive::AnnounceLoaded() {
  if (OnLoad) OnLoad(*this);
}

void TKfArchive::ForwardItemProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  // current_item_ may be null; the hook receives it as it is.
  ReportItemProgress(current_item_, progress, abort);
}

void TKfArchive::AnnounceSaved() {
  if (OnSave) OnSave(*this);
}

void TKfArchive::ProgressStep(std::uint8_t progress) {
  bool abort = false;
  ForwardItemProgress(progress, abort);
  // Turns a stop request from the item-progress hook into EKfAbortProgress, unwinding the format's
  // work; busy scopes on the way close themselves.
  if (abort) throw EKfAbortProgress();
}

void TKfArchive::DeflateProgressStep(std::uint8_t progress) { ProgressStep(progress); }

void TKfArchive::RequestSpanMedia(TObject&, std::int32_t, std::string&, bool&) { throw EKfSpanningNotSupported(); }

void TKfArchive::RequireOpen() const {
  if (state_ == arInvalid) throw EKfNoArchive();
}

void TKfArchive::BeginBusy() {
  // The lock is recursive, so a save started inside another busy bracket (AutoSave in AddItem)
  // nests instead of blocking.
  lock_->Hold(true);
  state_ = arBusy;
}

void TKfArchive::EndBusy() {
  // Only a busy state turns idle, so an arInvalid set inside the bracket survives its end.
  if (state_ == arBusy) state_ = arIdle;
  lock_->Hold(false);
}

void TKfArchive::SaveChanges() {
  if (state_ == arInvalid) return;
  // A clean archive that has items is not written again; an empty archive is written even when
  // clean.
  if (!dirty_ && ItemCount() > 0) return;
  TKfBusyScope busy(*this);
  bool confirm = true;
  ConfirmSaving(confirm);
  if (!confirm) return;
  WriteArchive();
  // Cleared only after WriteArchive returns; a throw leaves dirty_ set and skips the save hook.
  dirty_ = false;
  AnnounceSaved();
}

void TKfArchive::LoadContents() {
  TKfBusyScope busy(*this);
  // The load hook runs also after a failed read; the failure goes on after it.
  std::exception_ptr failure;
  try {
    ReadCentralDirectory();
    state_ = arIdle;
  } catch (...) {
    failure = std::current_exception();
  }
  AnnounceLoaded();
  if (failure) std::rethrow_exception(failure);
}

void TKfArchive::ApplyBaseDirectory(const std::string& folder) {
  std::string value = folder;
  if (value.size() > 1 && value.back() == '\\' && value[value.size() - 2] != ':') value.pop_back();
  // An empty folder is accepted without a check; a missing folder throws and leaves the old base
  // directory in place.
  if (!value.empty() && !KfFolderExists(value)) throw EKfNoSuchDirectory();
  base_directory_ = value;
}

void TKfArchive::CloseLog() { log_.reset(); }

void TKfArchive::ApplyLogging(bool flag) {
  logging_ = flag;
  // Any open log is closed first, so each call with logging on starts the log file anew.
  CloseLog();
  // With no file name, logging_ is set but no log opens, so WriteLogLine writes nothing.
  if (!logging_ || log_file_.empty()) return;
  try {
    log_ = std::make_unique<TFileStream>(log_file_, fmCreate);
    std::string line = archive_name_ + KfLookupMessage(kLogWordCodes[6]) + local_date_time() + "\r\n";
    log_->WriteBuffer(line.data(), static_cast<std::int64_t>(line.size()));
  } catch (...) {
    CloseLog();
    throw EKfException("Error creating Log File");
  }
}

void TKfArchive::WriteLogLine(const std::string& name, int kind) {
  // The bounds 0 to 7 match the eight entries of kLogWordCodes.
  if (!log_ || kind < 0 || kind > 7) return;
  // Each line is the name, the looked-up word for the kind, the local date and time, and CRLF.
  std::string line = name + KfLookupMessage(kLogWordCodes[kind]) + local_date_time() + "\r\n";
  log_->Write(line.data(), static_cast<std::int64_t>(line.size()));
}

}  // namespace tarvel::archiver
