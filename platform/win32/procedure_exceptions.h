#pragma once
// Exceptions out of the procedures that Windows calls back (window and timer procedures). None may
// leave such a procedure on 32-bit Windows: the i686 run time unwinds by DWARF tables, which the
// system's frames between the procedure and our call into Windows do not have, so the program would
// end in std::terminate. A procedure keeps what it caught for its thread, and the call of ours that let
// it run (a dispatch, a peek, a send) throws it on, as it comes out of that call on x64 and on POSIX.
#include <exception>
#include <utility>

namespace tarvel::platform::detail {

// This thread's exception that a procedure kept, if any; the first one stays until it is thrown on.
std::exception_ptr& kept_procedure_exception();

// Runs a procedure's body; what it throws is kept, and `instead` is returned.
template <class Result, class Body>
Result guarded_procedure(Result instead, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    std::exception_ptr& kept = kept_procedure_exception();
    if (!kept) kept = std::current_exception();
    return instead;
  }
}

// Throws on what a procedure kept on this thread; called after each call into Windows that may run one.
inline void throw_kept_procedure_exception() {
  std::exception_ptr& kept = kept_procedure_exception();
  if (kept) std::rethrow_exception(std::exchange(kept, nullptr));
}

}  // namespace tarvel::platform::detail
