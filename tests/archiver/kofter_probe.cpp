// A second process for Kofter's end-to-end test, built on the same layer and archive code as Kofter:
//   kofter_probe hold <file>    opens the file for writing (shared with everybody), prints "held" and keeps
//                               it open until a line arrives on standard input;
//   kofter_probe delete <file>  tries to delete the file and prints "deleted" or "refused";
//   kofter_probe add <archive> <file>
//                               loads the existing archive, adds the file (stored under its name alone),
//                               saves the archive and prints "saved".
#include <iostream>
#include <string>

#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/writer/kf_kofter.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1], path = argv[2];
  if (command == "hold") {
    tarvel::platform::OpenFile file;
    if (file.open(path, tarvel::platform::FileAccess::write, tarvel::platform::FileShare::read_write)) return 1;
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
  }
  if (command == "delete") {
    std::cout << (tarvel::platform::delete_file(path) ? "refused" : "deleted") << std::endl;
    return 0;
  }
  if (command == "add" && argc == 4) {
    using namespace tarvel::archiver;
    try {
      TKfKofter kofter(nullptr);
      kofter.ApplyCompressionMethodToUse(smStored);
      kofter.ApplyStoreOptions(TKfStoreOptions::Of({soStripDrive, soStripPath, soRemoveDots}));
      kofter.ApplyFileName(path);
      kofter.AddMatchingFiles(argv[3], static_cast<std::int32_t>(faAnyFile));
      kofter.SaveChanges();
      kofter.ReleaseArchive();
    } catch (const std::exception& e) {
      std::cout << "failed: " << e.what() << std::endl;
      return 1;
    }
    std::cout << "saved" << std::endl;
    return 0;
  }
  return 2;
}
