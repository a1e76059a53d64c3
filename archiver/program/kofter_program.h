#pragma once
// The Kofter program's own logic: its five settings from the command line, the subfolder test, the
// lock file beside the archive, the zip run, and the report of a failure that ends the program.
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "tarvel/platform/file_streams.h"

namespace tarvel::archiver::kofter {

// The words of a raw command line, the program's path first: split at unquoted characters 1 to 32; a
// double quote opens or closes a quoted stretch and is removed; a backslash is an ordinary character;
// an empty quoted pair in front of a word yields no word; the words end at the first empty one.
std::vector<std::string> SplitCommandLine(const std::string& line);

// 0 no key, 1 "ZIPFOLDER=", 2 "ZIPNAME=", 3 "FILEMASK=", 4 "RECURSIVE=", 5 "OUTPUT=": the first of them,
// in that order, found anywhere in the word with the case of a to z ignored.
int GetParamKind(const std::string& word);
// The text after the word's first "=".
std::string GetParamValue(const std::string& word);
// True at the first entry of the folder that is a folder, neither hidden nor system.
bool HasSubfolders(const std::string& folder);
// A name that can be an archive's name in the output folder: not empty, not "." or "..", and without
// "\", "/", ":", a double quote or a control character.
bool IsUsableBaseName(const std::string& name);

class TKofterProgram {
 public:
  void ResetSettings();
  // From the raw command line; the process's own when none is given.
  void ParseCommandLine(const std::string& raw_line);
  void ParseCommandLine();
  // A missing folder or an unusable archive name: the program ends at once, making nothing.
  bool RequiredParamsMissing() const;
  // On: the lock file is created and held, shared for reading only. Off: it is closed and, when this
  // run held it, deleted. Failures are dropped either way.
  void SetLockFile(bool on);
  // The run goes on: the held lock file's time is set to now, at most once a second, so that the
  // plug-in sees that this run still packs (zip_jobs.h).
  void TouchLockFile();
  // Packs the folder into a new archive, made under a free name in the output folder and renamed to
  // the archive's name once complete; into the old archive when that could not be deleted. A failure
  // deletes what this run made before it passes on.
  void ZipFolderToArchive();

  std::string LockFileName() const { return ZipOutputFolder + ZipBaseName + ".lck"; }
  std::string ArchiveFileName() const { return ZipOutputFolder + ZipBaseName + ".zip"; }

  std::string ZipSourceFolder;
  std::string ZipBaseName;
  std::string ZipFileMask = "*.*";
  bool ZipRecursive = true;
  std::string ZipOutputFolder;

 private:
  platform::OpenFile lock_file_;
  std::chrono::steady_clock::time_point last_touch_;
};

// The run time's text for an exception that nothing caught: "Exception <class> in module <module> at
// <address>." CR LF, the message with a final "." CR LF.
std::string ExceptionReportText(std::exception_ptr failure, const std::string& module_name);
// That text in a task-modal error box titled "Application Error", through the layer's message box.
void ShowException(std::exception_ptr failure);

// The program: 0 after a finished run or when a required setting is missing, 1 after a failure.
int RunKofter();

}  // namespace tarvel::archiver::kofter
