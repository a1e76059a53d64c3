// A stand-in for Kofter in the zip job's tests, put into the plug-in folder as Kofter.exe. It reads its
// command line as Kofter does and, by the environment variable TARVEL_KOFTER_STAND_IN:
//   silent  makes no lock file;
//   hold    makes the lock file as Kofter does (open for writing, others may only read) and keeps it;
// then writes its process number to <output><name>.pid and waits to be ended from outside, a minute at
// most, leaving whatever it made behind.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "archiver/program/kofter_program.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main() {
  namespace platform = tarvel::platform;
  tarvel::archiver::kofter::TKofterProgram globals;
  globals.ParseCommandLine();
  if (globals.RequiredParamsMissing()) return 0;
  const char* mode = std::getenv("TARVEL_KOFTER_STAND_IN");
  if (mode != nullptr && std::string(mode) == "hold")
    globals.SetLockFile(true);
  else
    platform::create_directory(globals.ZipOutputFolder);
#ifdef _WIN32
  const unsigned long id = GetCurrentProcessId();
#else
  const unsigned long id = static_cast<unsigned long>(getpid());
#endif
  platform::write_file_replacing(globals.ZipOutputFolder + globals.ZipBaseName + ".pid", std::to_string(id));
  std::this_thread::sleep_for(std::chrono::minutes(1));
  std::_Exit(0);
}
