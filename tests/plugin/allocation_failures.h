#pragma once
// Memory that runs short on purpose: this test program has its own operator new, which fails one
// allocation when a test asks for it, so that a test can show what a failure of memory does to a
// thread or a job of the plug-in.
#include <cstddef>

namespace tarvel::test {

enum class AllocatingThread { this_one, any_other };

// The next allocation of at least `bytes` on the calling thread, or on any other, throws
// std::bad_alloc.
void fail_next_allocation(std::size_t bytes, AllocatingThread thread);
// That failure is still to come.
bool allocation_failure_pending();

}  // namespace tarvel::test
