#pragma once
// The player's calls into the plug-in on its user-interface thread: init, config and every message to
// the main form's window. Several can be on the stack at once, since the rebuild's scan, the zip job's
// waits and the modal dialogs let the thread's messages run, and the player may quit inside any of
// them and unload the library right after. So the quit's teardown waits until the outermost call has
// returned, the calls below it end their work at their next look, and the library stays mapped for
// them.
#include <functional>

namespace tarvel::plugin {

// Marks one call of the player for as long as it runs. User-interface thread only.
class TPlayerCall {
 public:
  TPlayerCall();
  ~TPlayerCall();  // the outermost runs the teardown left for it
  TPlayerCall(const TPlayerCall&) = delete;
  TPlayerCall& operator=(const TPlayerCall&) = delete;
};

// Runs the teardown at once when no call of the player is on the stack. Otherwise the library is kept
// loaded until the process ends, and the teardown runs when the outermost call returns.
void TearDownAfterPlayerCalls(std::function<void()> teardown);

// A teardown waits for the calls on the stack: whatever they run must end without starting more.
bool TearDownPending();

}  // namespace tarvel::plugin
