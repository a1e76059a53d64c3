#include "archiver/program/kofter_program.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "archiver/files/kf_file_search.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/runtime/kf_file_names.h"
#include "archiver/writer/kf_kofter.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/temp_files.h"
#include "tarvel/platform/text.h"

namespace tarvel::archiver::kofter {

namespace {

constexpr unsigned kMbTaskModal = 0x2000;
constexpr const char* kKeys[] = {"ZIPFOLDER=", "ZIPNAME=", "FILEMASK=", "RECURSIVE=", "OUTPUT="};

bool is_blank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

// One character, or a double-byte character of the ANSI code page as one unit.
std::size_t char_length(const std::string& line, std::size_t at) {
  return platform::ansi_lead_byte(static_cast<unsigned char>(line[at])) && at + 1 < line.size() && line[at + 1] != '\0'
             ? 2
             : 1;
}

// The next word from the position, which moves past it; empty at the end of the line.
std::string next_word(const std::string& line, std::size_t& at) {
  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at + 1 < line.size() && line[at] == '"' && line[at + 1] == '"')
      at += 2;
    else
      break;
  }
  std::string word;
  while (at < line.size() && line[at] != '\0' && !is_blank(line[at])) {
    if (line[at] == '"') {
      ++at;
      while (at < line.size() && line[at] != '\0' && line[at] != '"') {
        std::size_t length = char_length(line, at);
        word.append(line, at, length);
        at += length;
      }
      if (at < line.size() && line[at] == '"') ++at;
    } else {
      std::size_t length = char_length(line, at);
      word.append(line, at, length);
      at += length;
    }
  }
  return word;
}

std::string class_name_of(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  std::size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (std::string word = next_word(line, at); !word.empty(); word = next_word(line, at)) words.push_back(word);
  return words;
}

int GetParamKind(const std::string& word) {
  std::string upper = platform::ascii_upper_case(word);
  for (int kind = 1; kind <= 5; ++kind)
    if (upper.find(kKeys[kind - 1]) != std::string::npos) return kind;
  return 0;
}

std::string GetParamValue(const std::string& word) {
  std::size_t equals = word.find('=');
  return equals == std::string::npos ? std::string() : word.substr(equals + 1);
}

bool HasSubfolders(const std::string& folder) {
  std::string listed = platform::with_trailing_backslash(folder);
  std::error_code unlisted;  // a folder that cannot be listed has no subfolders
  for (const platform::FileEntry& entry : platform::list_folder(listed, unlisted)) {
    std::uint32_t attributes = 0;
    if (!listed_attributes(listed, entry, attributes)) continue;
    if ((attributes & (faHidden | faSysFile | faVolumeID)) != 0) continue;
    if ((attributes & faDirectory) != 0) return true;
  }
  return false;
}

bool IsUsableBaseName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '"' || static_cast<unsigned char>(c) < ' ' || c == 0x7F) return false;
  return true;
}

void TKofterProgram::ResetSettings() {
  ZipSourceFolder.clear();
  ZipBaseName.clear();
  ZipFileMask = "*.*";
  ZipRecursive = true;
  ZipOutputFolder.clear();
}

void TKofterProgram::ParseCommandLine(const std::string& raw_line) {
  ResetSettings();
  std::vector<std::string> words = SplitCommandLine(raw_line);
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string value = GetParamValue(words[i]);
    switch (GetParamKind(words[i])) {
      case 1: ZipSourceFolder = platform::with_trailing_backslash(value); break;
      case 2: ZipBaseName = value; break;
      case 3: ZipFileMask = value; break;
      case 4: ZipRecursive = value == "1"; break;
      case 5: ZipOutputFolder = platform::with_trailing_backslash(value); break;
      default: break;
    }
  }
}

void TKofterProgram::ParseCommandLine() { ParseCommandLine(platform::process_command_line()); }

bool TKofterProgram::RequiredParamsMissing() const {
  return ZipSourceFolder.empty() || ZipOutputFolder.empty() || !IsUsableBaseName(ZipBaseName);
}

// The lock only tells the plug-in that an archive is being made; a run without it still makes the
// archive, so a failure here is noted and the run goes on.
void TKofterProgram::SetLockFile(bool on) {
  if (!KfFolderExists(ZipOutputFolder))
    platform::log_if_failed(platform::create_directory(ZipOutputFolder),
                            "Kofter could not make the folder " + ZipOutputFolder);
  if (on) {
    platform::log_if_failed(
        lock_file_.create(LockFileName(), platform::FileAccess::write, platform::FileShare::read),
        "Kofter could not make the lock file " + LockFileName());

  } else if (lock_file_.is_open()) {
    lock_file_.close();
    platform::log_if_failed(platform::delete_file(LockFileName()),
                            "Kofter could not delete the lock file " + LockFileName());

  }
}


namespace {

// The open archive gets what the search finds, is saved and closed.
void fill_and_close(TKfKofter& kofter, const std::string& mask) {
  kofter.AddMatchingFiles(mask, static_cast<std::int32_t>(faAnyFile));
  kofter.SaveChanges();
  kofter.ReleaseArchive();
}

// A free name in the folder for an archive while it is made: "KFZ", a number that the system's
// temporary-name service reserves (its ".TMP" file is made and held until the archive's own file
// exists), and ".zip", by which the component knows the archive's kind. Empty and the system's reason
// when none can be had.
std::string reserve_working_name(const std::string& folder, std::vector<std::string>& reservations,
                                 std::error_code& error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string reserved = platform::temp_file_name(folder, "KFZ", 0, error);
    if (error) return {};
    reservations.push_back(reserved);
    std::string working = ChangeFileExt(reserved, ".zip");
    if (!platform::file_exists(working)) return working;
  }
  error = make_error_code(platform::SystemError::file_exists);
  return {};
}

// The old archive leaves its name at once, also while somebody still reads it (the plug-in sending it
// to a slow client lets others read, rename and delete it): it is moved to a reserved name beside it
// and deleted there. On Win32 a file deleted where it lies can keep its name until that reader lets
// go, and then neither the new archive nor anything else could take the name. One that cannot be
// moved is deleted where it lies.
void remove_old_archive(const std::string& archive, const std::string& folder) {
  std::error_code unreserved;
  const std::string aside = platform::temp_file_name(folder, "KFZ", 0, unreserved);
  const bool moved = !unreserved && !platform::move_file_replacing(archive, aside);
  // the old archive, or the reservation alone
  if (!unreserved) platform::log_if_failed(platform::delete_file(aside), "Kofter could not delete " + aside);
  // One that stays is added to, as the caller finds.
  if (!moved) platform::log_if_failed(platform::delete_file(archive), "Kofter could not delete the old " + archive);
}

}  // namespace

void TKofterProgram::TouchLockFile() {
  const auto now = std::chrono::steady_clock::now();
  if (!lock_file_.is_open() || now - last_touch_ < std::chrono::seconds(1)) return;
  last_touch_ = now;
  // 100-nanosecond ticks since 1601, as file times count.
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
  const auto since_1970 = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
      std::chrono::system_clock::now().time_since_epoch());
  // A touch that fails costs only the sign: the run goes on.
  (void)platform::set_file_write_time(LockFileName(),
                                      kTicksFrom1601To1970 + static_cast<std::uint64_t>(since_1970.count()));
}

void TKofterProgram::ZipFolderToArchive() {
  auto kofter = std::make_unique<TKfKofter>(nullptr);
  kofter->OnArchiveItemProgress = [this](TObject&, TKfArchiveItem*, std::uint8_t, bool&) { TouchLockFile(); };
  kofter->OnArchiveSaveProgress = [this](TObject&, std::uint8_t, bool&) { TouchLockFile(); };
  kofter->ApplyCompressionMethodToUse(smStored);
  kofter->ApplyDeflationOption(doSuperFast);
  if (ZipRecursive) ZipRecursive = HasSubfolders(ZipSourceFolder);
  kofter->ApplyStoreOptions(ZipRecursive ? TKfStoreOptions::Of({soStripDrive, soRecurse})
                                         : TKfStoreOptions::Of({soStripDrive, soStripPath, soRemoveDots}));
  std::string archive = ArchiveFileName(), mask = ZipSourceFolder + ZipFileMask;
  // Without the folder the archive cannot be made, and that failure is what the run reports.
  if (!KfFolderExists(ZipOutputFolder)) (void)platform::create_directory(ZipOutputFolder);
  if (platform::file_exists(archive)) remove_old_archive(archive, ZipOutputFolder);
  if (platform::file_exists(archive)) {
    // The old archive could not be deleted: what the search finds is added to it.
    kofter->ApplyFileName(archive);
    fill_and_close(*kofter, mask);
    return;
  }
  // A new archive is made under a name of its own and takes its name only once it is complete: no
  // run, not even a killed one, leaves a half archive under the name that the plug-in serves.
  std::vector<std::string> reservations;
  std::error_code unmade;
  std::string working = reserve_working_name(ZipOutputFolder, reservations, unmade);
  try {
    if (working.empty()) throw EFCreateError(archive, unmade.message());
    kofter->ApplyFileName(working);
    for (const std::string& reserved : reservations)
      platform::log_if_failed(platform::delete_file(reserved), "Kofter could not delete " + reserved);
    reservations.clear();
    fill_and_close(*kofter, mask);
    if (std::error_code error = platform::move_file_replacing(working, archive))
      throw EFCreateError(archive, error.message());
  } catch (...) {
    // Nobody may take a broken archive for a finished one.
    kofter.reset();
    for (const std::string& reserved : reservations)
      platform::log_if_failed(platform::delete_file(reserved), "Kofter could not delete " + reserved);
    if (!working.empty())
      platform::log_if_failed(platform::delete_file(working), "Kofter could not delete the unfinished " + working);

    throw;
  }
}

std::string ExceptionReportText(std::exception_ptr failure, const std::string& module_name) {
  std::string class_name = "Exception", message;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    class_name = class_name_of(typeid(e));
    message = e.what();
  } catch (...) {
    // Any other failure is reported under the general class, without a message.
  }
  if (message.empty() || message.back() != '.') message += '.';
  // C++ keeps no address of the raise; the report names the program's own run instead.
  char address[32];
  std::snprintf(address, sizeof address, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&RunKofter)));
  return "Exception " + class_name + " in module " + module_name + " at " + address + ".\r\n" + message + "\r\n";
}

void ShowException(std::exception_ptr failure) {
  platform::message_box(ExceptionReportText(failure, platform::process_module_name()), "Application Error",
                        platform::kMbIconError | kMbTaskModal);
}

int RunKofter() {
  TKofterProgram program;
  program.ParseCommandLine();
  if (program.RequiredParamsMissing()) return 0;
  program.SetLockFile(true);
  try {
    program.ZipFolderToArchive();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    program.SetLockFile(false);
    ShowException(failure);
    return 1;
  }
  program.SetLockFile(false);
  return 0;
}

}  // namespace tarvel::archiver::kofter
