#pragma once
// Requests to the player's main window. The window is read from the plug-in record at every call; each
// request is a blocking send handled on the player's user-interface thread, so no lock may be held
// around one. A player that has not taken a request up within 10 seconds fails it with an exception
// (the request's answer is then the server's 500), so a hung player holds no request thread for ever.
#include <chrono>
#include <cstdint>
#include <string>

namespace tarvel::plugin {

// A player that does not take a request up within this time fails the request, not its thread.
constexpr std::chrono::seconds kWinampAnswerTimeout{10};
constexpr const char* kWinampNoAnswer = "The player did not answer within 10 seconds.";

constexpr int IPC_DELETE = 101;
constexpr int IPC_STARTPLAY = 102;
constexpr int IPC_GETOUTPUTTIME = 105;
constexpr int IPC_SETPLAYLISTPOS = 121;
constexpr int IPC_GETLISTLENGTH = 124;
constexpr int IPC_GETLISTPOS = 125;
constexpr int IPC_GETINFO = 126;
constexpr int IPC_GETPLAYLISTTITLE = 212;
constexpr int IPC_PLAYFILE = 100;  // copy-data kind: a file for the playlist

constexpr int WINAMP_BUTTON1 = 40044;  // previous track
constexpr int WINAMP_BUTTON2 = 40045;  // play
constexpr int WINAMP_BUTTON3 = 40046;  // pause
constexpr int WINAMP_BUTTON5 = 40048;  // next track

// The user message with data as wParam and the request number as lParam; the player's integer answer.
std::intptr_t SendWinampIpc(int request, std::uintptr_t data);
// The same, its answer read as zero-terminated text and copied at once; a null answer gives empty text.
std::string SendWinampIpcText(int request, std::uintptr_t data);
// Adds a file to the player's playlist by copy-data.
void SendWinampPlayFile(const std::string& full_path);
void SendWinampCommand(int command);

}  // namespace tarvel::plugin
