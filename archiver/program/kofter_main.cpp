// Kofter: packs one folder into a ZIP archive of stored entries, with a lock file beside the archive
// while it works. No window, no message loop; the command line carries key=value words.
#include "archiver/program/kofter_program.h"

int main() { return tarvel::archiver::kofter::RunKofter(); }
