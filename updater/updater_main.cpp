// updater: tells the user whether a newer version of the product is out, and offers its page.
#include "updater/updater_program.h"

int main() { return tarvel::updater::UpdaterMain(); }
