/*
 * Thin wrappers over the Win32 window calls, for finding a top-level window by its title, showing
 * it, asking whether it is visible, and reading, replacing or calling its window procedure.
 * WindowProcedureStub lends out one of 32 window procedures compiled ahead of time. Each procedure
 * forwards every message to the handler stored in its own slot. Slots are claimed and released
 * under one mutex, and the stub's address is the procedure that a caller installs with
 * set_window_procedure.
 */
#include "tarvel/platform/top_level_windows.h"

#include <windows.h>

#include <array>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "procedure_exceptions.h"

namespace tarvel::platform {

// Because the values match, ShowCommand is passed to ShowWindow by a plain cast.
static_assert(static_cast<int>(ShowCommand::hide) == SW_HIDE && static_cast<int>(ShowCommand::show_normal) == SW_SHOWNORMAL &&
              static_cast<int>(ShowCommand::show_no_activate) == SW_SHOWNOACTIVATE &&
              static_cast<int>(ShowCommand::restore) == SW_RESTORE);

namespace {

// Each stub is one of a fixed set of real window procedures, each of which calls the handler of its
// slot: no code is made at run time.
constexpr int kSlots = 32;
std::array<WindowProcedureStub::Handler, kSlots> handlers;
std::array<bool, kSlots> taken{};
std::mutex slot_mutex;

template <int Slot>
LRESULT CALLBACK slot_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Slot is a compile-time constant, so each instantiation reads only its own handler, inside
  // detail::guarded_procedure.
  return detail::guarded_procedure<LRESULT>(0, [&] { return handlers[Slot](window, message, wparam, lparam); });
}

template <int... Slots>
constexpr std::array<WNDPROC, kSlots> make_procedures(std::integer_sequence<int, Slots...>) {
  return {&slot_procedure<Slots>...};
}

// procedures[i] is slot_procedure<i>, with i running from 0 to 31.
const std::array<WNDPROC, kSlots> procedures = make_procedures(std::make_integer_sequence<int, kSlots>{});

}  // namespace

// A null class name matches windows by title alone; FindWindowA gives null when none matches.
WindowHandle find_top_level_window(const std::string& title) { return FindWindowA(nullptr, title.c_str()); }

void show_window(WindowHandle window, ShowCommand command) {
  ShowWindow(static_cast<HWND>(window), static_cast<int>(command));
}

bool window_visible(WindowHandle window) { return IsWindowVisible(static_cast<HWND>(window)) != FALSE; }

WindowProcedureAddress window_procedure(WindowHandle window) {
  return reinterpret_cast<WindowProcedureAddress>(GetWindowLongPtrW(static_cast<HWND>(window), GWLP_WNDPROC));
}

void set_window_procedure(WindowHandle window, WindowProcedureAddress procedure) {
  SetWindowLongPtrW(static_cast<HWND>(window), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

std::intptr_t call_window_procedure(WindowProcedureAddress procedure, WindowHandle window, unsigned message,
                                    std::uintptr_t wparam, std::intptr_t lparam) {
  // The address type points to const, so the const is cast away before it becomes a WNDPROC.
  return CallWindowProcW(reinterpret_cast<WNDPROC>(const_cast<void*>(procedure)), static_cast<HWND>(window), message,
                         wparam, lparam);
}

WindowProcedureStub::WindowProcedureStub(Handler handler) : slot_(-1), address_(nullptr) {
  std::lock_guard<std::mutex> lock(slot_mutex);
  // The first free slot is taken, so while 32 stubs are alive the next constructor throws.
  for (int i = 0; i < kSlots; ++i) {
    if (taken[i]) continue;
    taken[i] = true;
    handlers[i] = std::move(handler);
    slot_ = i;
    address_ = reinterpret_cast<WindowProcedureAddress>(procedures[i]);
    return;
  }
  throw std::runtime_error("no window procedure stub is free");
}

WindowProcedureStub::~WindowProcedureStub() {
  std::lock_guard<std::mutex> lock(slot_mutex);
  // The handler is dropped under the lock, so a slot that is taken again starts with only its new
  // handler.
  handlers[slot_] = nullptr;
  taken[slot_] = false;
}

}  // namespace tarvel::platform
