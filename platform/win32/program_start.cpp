/*
 * Starts a program through the shell's open verb and keeps the process handle it returns in a
 * StartedProgram. That object polls for the program's end, terminates it within a bound, and
 * closes the handle in release, which the destructor calls. The handle is kept as an integer, with
 * 0 meaning no process.
 */
#include "tarvel/platform/program_start.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "backend/native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "wide_paths.h"

namespace tarvel::platform {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

StartedProgram::~StartedProgram() { release(); }

void StartedProgram::release() {
  // Resets every field, so release may be called again with no effect.
  if (process_ != 0) CloseHandle(as_handle(process_));
  process_ = 0;
  process_id_ = 0;
  ended_ = false;
}

bool StartedProgram::ended() {
  if (process_ == 0) return false;
  // A zero wait only polls, and once the end is seen it is cached.
  if (!ended_) ended_ = WaitForSingleObject(as_handle(process_), 0) == WAIT_OBJECT_0;
  return ended_;
}

bool StartedProgram::end(std::chrono::milliseconds bound) {
  if (process_ == 0) return false;
  // A program that has already ended is not terminated, and the result is true.
  if (ended()) return true;
  // The result of the call is not read; the following wait alone decides the answer.
  TerminateProcess(as_handle(process_), 1);
  // Kept below INFINITE so that no bound waits forever; negative bounds become 0.
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(bound.count(), 0, INFINITE - 1);
  const DWORD waited = WaitForSingleObject(as_handle(process_), static_cast<DWORD>(wait));
  ended_ = waited == WAIT_OBJECT_0;
  return ended_;
}

std::error_code shell_open_program(const std::string& program, const std::string& parameters,
                                   StartedProgram& started) {
  // Emptied first, so a failed start leaves no old process in started.
  started.release();
  // The shell takes no long-path form: the program's path goes as it is.
  const std::wstring file = detail::wide_text(detail::resolve_stand_in(program));
  const std::wstring words = detail::wide_text(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No box of the shell's own when it fails: the caller hears of the failure.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = words.empty() ? nullptr : words.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return detail::last_native_error();
  // The shell may succeed without returning a process; then success comes back with started empty.
  if (info.hProcess != nullptr) {
    started.process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    started.process_id_ = GetProcessId(info.hProcess);
  }
  return {};
}

}  // namespace tarvel::platform
