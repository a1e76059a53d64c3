/*
 * Keeps POSIX's top-level windows in a mutex-guarded list whose entry addresses serve as handles,
 * next to a fixed pool of procedure objects whose addresses serve as procedure addresses. The
 * detail functions add, remove and retitle entries, and the public ones look windows up by title,
 * show or hide them, read visibility and swap procedures. A new entry starts with the default
 * procedure, which answers every message with 0. WindowProcedureStub binds a handler to one of the
 * 32 pool slots for as long as it lives, and call_window_procedure runs whatever std::function an
 * address points to.
 */
#include "tarvel/platform/top_level_windows.h"

#include <array>
#include <list>
#include <mutex>
#include <stdexcept>

#include "top_level_registry.h"

namespace tarvel::platform {

namespace {

struct Entry {
  std::string title;
  bool visible = false;
  WindowProcedureAddress procedure = nullptr;
};

// Entries stay where they are while others come and go, so their addresses can be the handles.
struct Registry {
  std::mutex mutex;
  std::list<Entry> entries;
};

Registry& registry() {
  // The registry is allocated once and never deleted, so it is still there for calls made during
  // static destruction.
  static Registry* const instance = new Registry;
  return *instance;
}

// A linear search by address, which callers must make while holding the registry mutex; a handle
// that was removed is not found and gives nullptr.
Entry* find(WindowHandle window) {
  for (Entry& entry : registry().entries)
    if (&entry == window) return &entry;
  return nullptr;
}

constexpr int kSlots = 32;
// Each slot's address is handed out as a procedure address, so the array must not move; slot_taken
// and the slots are guarded by slot_mutex, not by the registry's mutex.
std::array<detail::Procedure, kSlots> slots;
std::array<bool, kSlots> slot_taken{};
std::mutex slot_mutex;

}  // namespace

namespace detail {

WindowProcedureAddress default_procedure() {
  static const Procedure nothing{[](WindowHandle, unsigned, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; }};
  // Every new entry points here, so call_window_procedure always has a callable object, even
  // before a procedure is set.
  return &nothing;
}

WindowHandle add_top_level_window(const std::string& title) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().entries.push_back(Entry{title, false, default_procedure()});
  // std::list never moves its elements, so this address stays the window's handle until
  // remove_top_level_window erases the entry.
  return &registry().entries.back();
}

void remove_top_level_window(WindowHandle window) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().entries.remove_if([window](const Entry& entry) { return &entry == window; });
}

void retitle_top_level_window(WindowHandle window, const std::string& title) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  if (Entry* entry = find(window)) entry->title = title;
}

}  // namespace detail

// Returns the first entry, in the order of adding, whose title matches exactly and
// case-sensitively, or nullptr when none does.
WindowHandle find_top_level_window(const std::string& title) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  for (Entry& entry : registry().entries)
    if (entry.title == title) return &entry;
  return nullptr;
}

void show_window(WindowHandle window, ShowCommand command) {
  // Every command other than hide counts as showing.
  const bool shown = command != ShowCommand::hide;
  WindowProcedureAddress procedure;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    Entry* entry = find(window);
    // An unknown handle, or a window already in the wanted state, gets no message at all.
    if (!entry || entry->visible == shown) return;
    procedure = entry->procedure;
  }
  // The procedure runs outside the lock, because the mutex is not recursive and a procedure that
  // calls back into the registry would otherwise deadlock.
  call_window_procedure(procedure, window, 0x0018 /* WM_SHOWWINDOW */, shown ? 1 : 0, 0);
  std::lock_guard<std::mutex> lock(registry().mutex);
  // The entry is looked up again because the procedure may have removed it; until this line,
  // window_visible still reports the old state.
  if (Entry* entry = find(window)) entry->visible = shown;
}

bool window_visible(WindowHandle window) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  Entry* entry = find(window);
  return entry && entry->visible;
}

WindowProcedureAddress window_procedure(WindowHandle window) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  Entry* entry = find(window);
  // An unknown handle gives nullptr, which call_window_procedure answers with 0.
  return entry ? entry->procedure : nullptr;
}

void set_window_procedure(WindowHandle window, WindowProcedureAddress procedure) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  if (Entry* entry = find(window)) entry->procedure = procedure;
}

std::intptr_t call_window_procedure(WindowProcedureAddress procedure, WindowHandle window, unsigned message,
                                    std::uintptr_t wparam, std::intptr_t lparam) {
  if (!procedure) return 0;
  return static_cast<const detail::Procedure*>(procedure)->call(window, message, wparam, lparam);
}

// Takes the lowest free slot out of 32; when all are taken it throws, so the destructor only ever
// runs on a slot it owns.
WindowProcedureStub::WindowProcedureStub(Handler handler) : slot_(-1), address_(nullptr) {
  std::lock_guard<std::mutex> lock(slot_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (slot_taken[i]) continue;
    slot_taken[i] = true;
    slots[i].call = std::move(handler);
    slot_ = i;
    address_ = &slots[i];
    return;
  }
  throw std::runtime_error("no window procedure stub is free");
}

WindowProcedureStub::~WindowProcedureStub() {
  std::lock_guard<std::mutex> lock(slot_mutex);
  // Clearing the function releases whatever the handler captured before the slot is marked free
  // for reuse.
  slots[slot_].call = nullptr;
  slot_taken[slot_] = false;
}

}  // namespace tarvel::platform
