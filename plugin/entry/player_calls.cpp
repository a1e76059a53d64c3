#include "plugin/entry/player_calls.h"

#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/dynamic_library.h"

namespace tarvel::plugin {
namespace {

// User-interface thread only, like the calls they count.
int calls_on_stack = 0;
std::function<void()> pending_teardown;

// An address inside this library, for keeping it loaded.
const char kLibraryAnchor = 0;

void RunTearDown() {
  std::function<void()> teardown = std::move(pending_teardown);
  pending_teardown = nullptr;
  try {
    if (teardown) teardown();
  } catch (...) {
    // The player is quitting: nothing may reach it now.
    static platform::RareNote failures;
    failures.note_failure("the plug-in's teardown");
  }
}

}  // namespace

TPlayerCall::TPlayerCall() { ++calls_on_stack; }

TPlayerCall::~TPlayerCall() {
  if (--calls_on_stack == 0 && pending_teardown) RunTearDown();
}

void TearDownAfterPlayerCalls(std::function<void()> teardown) {
  pending_teardown = std::move(teardown);
  if (calls_on_stack == 0) {
    RunTearDown();
    return;
  }
  // The player lets go of the library when its quit returns, while the calls below still have to
  // return into it.
  platform::log_if_failed(platform::keep_library_loaded(&kLibraryAnchor),
                          "the plug-in could not keep itself loaded through its quit");

}

bool TearDownPending() { return static_cast<bool>(pending_teardown); }

}  // namespace tarvel::plugin
