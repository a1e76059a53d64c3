#pragma once
// The notifier's start: the application titled "Setup", its main form, the message loop.
namespace tarvel::updater {

// Runs the whole program; always 0.
int UpdaterMain();

}  // namespace tarvel::updater
