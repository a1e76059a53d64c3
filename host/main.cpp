// tarvel-host: a stand-in for the media player. It loads a general-purpose plug-in the way the player
// does, hands it its main window, runs the user-interface thread's message loop and answers the
// player's window messages from an in-memory playlist.
//
//   tarvel-host [--winamp-dir DIR] [--plugin FILE] [--playlist FILE]...
//
// DIR is the player's folder (default: this program's folder); FILE defaults to DIR's
// Plugins\gen_tarvel library. Paths may be given in the operating system's form. Lines on standard
// input ask for "config", "quit" or "state" (a line "state <stopped|playing|paused> <position> <count>
// <output ms>" on standard output, so a test can see what the pages did); Ctrl-C and SIGTERM quit as well.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "host/player_state.h"
#include "plugin/player/plugin_record.h"
#include "tarvel/platform/console.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/dynamic_library.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace {

using tarvel::plugin::TWinampGeneralPurposePlugin;

constexpr unsigned kHostConfig = tarvel::platform::kWmUser + 500;
constexpr unsigned kHostQuit = tarvel::platform::kWmUser + 501;
constexpr unsigned kHostState = tarvel::platform::kWmUser + 502;

std::string as_windows_path(const std::string& path) {
  if (path.size() > 1 && path[1] == ':') return path;
  std::string converted = tarvel::platform::windows_path(path);
  return converted.empty() ? path : converted;
}

void say(const std::string& line) {
  std::printf("tarvel-host: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string state_line(const tarvel::host::TPlayerState& player) {
  using Mode = tarvel::host::TPlayerState::Mode;
  const Mode mode = player.CurrentMode();
  const char* word = mode == Mode::Playing ? "playing" : mode == Mode::Paused ? "paused" : "stopped";
  return std::string("state ") + word + " " + std::to_string(player.Position()) + " " +
         std::to_string(player.Entries().size()) + " " + std::to_string(player.OutputMilliseconds());
}

int usage() {
  std::fprintf(stderr, "usage: tarvel-host [--winamp-dir DIR] [--plugin FILE] [--playlist FILE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string winamp_dir, plugin_path;
  std::vector<std::string> playlists;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = as_windows_path(argv[++i]);
    if (option == "--winamp-dir") winamp_dir = tarvel::platform::with_trailing_backslash(value);
    else if (option == "--plugin") plugin_path = value;
    else if (option == "--playlist") playlists.push_back(value);
    else return usage();
  }

  namespace platform = tarvel::platform;
  if (!winamp_dir.empty()) platform::set_program_folder(winamp_dir);
  if (plugin_path.empty())
    plugin_path = platform::program_folder() + "Plugins\\" + platform::library_file_name("gen_tarvel");

  tarvel::host::TPlayerState player;
  for (const std::string& playlist : playlists) player.AddFile(playlist);

  TWinampGeneralPurposePlugin* record = nullptr;
  platform::LibraryHandle library = nullptr;
  bool quitting = false;
  platform::MessageWindow window([&](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
    if (message == kHostConfig) {
      if (record && !quitting) {
        say("config");
        record->config();
        say("config done");
      }
      return 0;
    }
    if (message == kHostState) {
      say(state_line(player));
      return 0;
    }
    if (message == kHostQuit || message == platform::kWmClose) {
      if (quitting) return 0;
      quitting = true;
      say("quit");
      if (record) record->quit();
      record = nullptr;
      platform::log_if_failed(platform::free_library(library), "tarvel-host could not unload the plug-in");
      library = nullptr;
      platform::post_quit_message(0);
      return 0;
    }
    return player.Answer(message, wparam, lparam);
  });
  const platform::WindowHandle handle = window.handle();
  // A file-size limit is a full disk to the plug-in, which answers the page 500 and keeps its files
  // whole; by default the limit's signal would end the player in the middle of a write.
  if (const std::error_code limit = platform::fail_writes_past_size_limit())
    std::fprintf(stderr, "tarvel-host: a file-size limit will end the player: %s\n", limit.message().c_str());
  if (const std::error_code watching =
          // A window that is gone has quit already.
          platform::watch_stop_requests([handle] { (void)platform::post_message(handle, kHostQuit, 0, 0); }))
    std::fprintf(stderr, "tarvel-host: Ctrl-C will not quit cleanly: %s\n", watching.message().c_str());

  std::error_code error;
  library = platform::load_library(plugin_path, error);
  if (!library) {
    std::fprintf(stderr, "tarvel-host: cannot load %s: %s\n", plugin_path.c_str(), error.message().c_str());
    return 1;
  }
  using ExportFunction = TWinampGeneralPurposePlugin* (*)();
  auto get_plugin =
      reinterpret_cast<ExportFunction>(platform::library_symbol(library, tarvel::plugin::kExportName, error));
  record = get_plugin ? get_plugin() : nullptr;
  if (!record || record->version != tarvel::plugin::kGeneralPurposePluginVersion) {
    std::fprintf(stderr, "tarvel-host: %s is no general-purpose plug-in\n", plugin_path.c_str());
    platform::log_if_failed(platform::free_library(library), "tarvel-host could not unload " + plugin_path);
    return 1;
  }
  say(std::string("loaded \"") + record->description + "\"");
  record->hwndParent = handle;
  record->hDllInstance = library;
  say("init returned " + std::to_string(record->init()));

  std::thread([handle] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A window that is gone has quit: what is asked after that has nobody to answer it.
      if (line == "config") (void)platform::post_message(handle, kHostConfig, 0, 0);
      if (line == "quit") (void)platform::post_message(handle, kHostQuit, 0, 0);
      if (line == "state") (void)platform::post_message(handle, kHostState, 0, 0);

    }
  }).detach();

  const int code = platform::run_message_loop();
  say("ended");
  return code;
}
