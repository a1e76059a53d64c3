/*
 * Replaces the global non-aligned allocation functions with malloc and free so that a test can
 * make one later allocation fail on purpose. fail_next_allocation stores a one-shot request in
 * atomics: a minimum size, whether the arming thread or another thread must be the one allocating,
 * and which thread armed it. Every replaced operator new asks FailsNow whether to refuse. The
 * throwing forms turn a refusal into std::bad_alloc, and the nothrow forms return null.
 */
#include "allocation_failures.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace tarvel::test {
namespace {

std::atomic<bool> pending{false};
std::atomic<std::size_t> at_least{0};
std::atomic<bool> on_this_thread{true};
std::atomic<std::thread::id> asking_thread{};

bool FailsNow(std::size_t bytes) {
  if (!pending.load() || bytes < at_least.load()) return false;
  // With this_one, only the arming thread matches. With any_other, only a different thread does.
  if ((asking_thread.load() == std::this_thread::get_id()) != on_this_thread.load()) return false;
  bool expected = true;
  // The compare-exchange clears the request, so when several threads qualify at once only one of
  // them sees the failure.
  return pending.compare_exchange_strong(expected, false);
}

void* Allocate(std::size_t bytes) {
  if (FailsNow(bytes)) return nullptr;
  // malloc(0) may return null, which would read as a refused allocation. Asking for one byte keeps
  // a zero-size new non-null.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

void fail_next_allocation(std::size_t bytes, AllocatingThread thread) {
  at_least = bytes;
  on_this_thread = thread == AllocatingThread::this_one;
  asking_thread = std::this_thread::get_id();
  // pending is stored last. A thread that sees it set therefore also sees the size and thread
  // stored before it, since every access here is sequentially consistent.
  pending = true;
}

bool allocation_failure_pending() { return pending.load(); }

}  // namespace tarvel::test

// Every form but the aligned ones, which keep the run time's own and pair among themselves.
void* operator new(std::size_t bytes) {
  if (void* memory = tarvel::test::Allocate(bytes)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return tarvel::test::Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return tarvel::test::Allocate(bytes); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
