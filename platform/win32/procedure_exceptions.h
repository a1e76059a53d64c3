#pragma once
// Exceptions out of the procedures that Windows calls back (window and timer procedures). None may
// leave such a procedure on 32-bit Windows: the i686 run time unwinds by DWARF tables, which the
// system's frames between the procedure and our call into Windows do not have, so the program would
// end in std::terminate. A procedure keeps what it caught for its thread, and the call of ours that let
// it run (a dispatch, a peek, a send) throws it on, as it comes out of that call on x64 and on POSIX.
#include <utility>

namespace tarvel::platform::detail {

// Keeps the exception being handled for this thread; the first one stays until it is thrown on.
void keep_procedure_exception() noexcept;

// Throws on what a procedure kept on this thread; called after each call into Windows that may run one.
void throw_kept_procedure_exception();

// Runs a procedure's body; what it throws is kept, and `instead` is returned.
template <class Result, class Body>
Result guarded_procedure(Result instead, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    keep_procedure_exception();
    return instead;
  }
}

}  // namespace tarvel::platform::detail
