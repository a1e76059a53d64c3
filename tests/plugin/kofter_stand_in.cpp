// A stand-in for Kofter in the zip job's tests, put into the plug-in folder as Kofter.exe. It reads its
// command line as Kofter does and, by the environment variable TARVEL_KOFTER_STAND_IN:
//   silent  makes no lock file;
//   hold    makes the lock file as Kofter does (open for writing, others may only read) and keeps it;
//   late    is Kofter, slow to start its zip run: it makes and holds the lock file, then waits for the
//           file that TARVEL_KOFTER_STAND_IN_GO names (a minute at most), then zips as Kofter does,
//           making the output folder again if it has gone, and removes its lock file;
//   touching is late, touching its lock file as Kofter does while it waits.
// It writes its process number and start (test_processes.h) to <output><name>.pid first. Unless late,
// it then waits to be ended from outside, a minute at most, leaving whatever it made behind. With
// TARVEL_KOFTER_STAND_IN_ALBUM set, only the album of that name gets the mode; every other is zipped at
// once, as Kofter zips it.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../support/eventually.h"
#include "../support/test_processes.h"
#include "archiver/program/kofter_program.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"

int main() {
  namespace platform = tarvel::platform;
  tarvel::archiver::kofter::TKofterProgram globals;
  globals.ParseCommandLine();
  if (globals.RequiredParamsMissing()) return 0;
  const char* set_mode = std::getenv("TARVEL_KOFTER_STAND_IN");
  const std::string mode = set_mode != nullptr ? set_mode : "";
  const char* only = std::getenv("TARVEL_KOFTER_STAND_IN_ALBUM");
  if (only != nullptr && *only != '\0' && globals.ZipBaseName != only) {
    globals.SetLockFile(true);
    globals.ZipFolderToArchive();
    globals.SetLockFile(false);
    return 0;
  }
  const bool late = mode == "late" || mode == "touching";
  if (mode == "hold" || late)
    globals.SetLockFile(true);
  else
    (void)platform::create_directory(globals.ZipOutputFolder);
  (void)platform::write_file_replacing(globals.ZipOutputFolder + globals.ZipBaseName + ".pid",
                                 tarvel::test::own_process_mark());
  if (late) {
    const char* go = std::getenv("TARVEL_KOFTER_STAND_IN_GO");
    if (go != nullptr)
      tarvel::test::eventually(
          [&] {
            if (mode == "touching") globals.TouchLockFile();
            return platform::file_exists(go);
          },
          std::chrono::minutes(1));
    globals.ZipFolderToArchive();
    globals.SetLockFile(false);
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::minutes(1));
  std::_Exit(0);
}
