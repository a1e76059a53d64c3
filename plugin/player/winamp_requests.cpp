/*
 * Sends requests to the player's main window through one blocking, time-limited send that turns a
 * failed send into a runtime_error. The integer and text requests use the user message, commands
 * use the command message, and a playlist file goes by copy-data. Each call reads the window anew
 * from the plug-in record.
 */
#include "plugin/player/winamp_requests.h"

#include <memory>
#include <stdexcept>

#include "plugin/player/plugin_record.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {
namespace {

std::intptr_t SendToWinamp(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::intptr_t result = 0;
  // A send that the platform reports as failed, such as one not answered within
  // kWinampAnswerTimeout, throws instead of giving a result.
  if (platform::send_message_timeout(Plugin.hwndParent, message, wparam, lparam, kWinampAnswerTimeout, result))
    throw std::runtime_error(kWinampNoAnswer);
  return result;
}

}  // namespace

std::intptr_t SendWinampIpc(int request, std::uintptr_t data) {
  return SendToWinamp(platform::kWmUser, data, request);
}

std::string SendWinampIpcText(int request, std::uintptr_t data) {
  const auto* text = reinterpret_cast<const char*>(SendWinampIpc(request, data));
  return text ? std::string(text) : std::string();
}

void SendWinampPlayFile(const std::string& full_path) {
  struct TPlayFile {
    std::string path;
    platform::CopyData record;
  };
  // The block is on the heap, so a failed send can leave it to a player that reads the record
  // late.
  auto block = std::make_unique<TPlayFile>();
  block->path = full_path;
  // The size counts the terminating zero. The record points into the block's own copy of the path,
  // so both live together.
  block->record = {static_cast<std::uintptr_t>(IPC_PLAYFILE), static_cast<std::uint32_t>(full_path.size() + 1),
                   block->path.c_str()};
  try {
    SendToWinamp(platform::kWmCopyData, 0, reinterpret_cast<std::intptr_t>(&block->record));
  } catch (...) {
    // A player that takes the message up later still reads the record: it stays, a few bytes lost.
    block.release();
    throw;
  }
}

void SendWinampCommand(int command) { SendToWinamp(platform::kWmCommand, static_cast<std::uintptr_t>(command), 0); }

}  // namespace tarvel::plugin
