/*
 * Counts holds on a recursive mutex: Hold(true) locks and counts, and Hold(false) releases one
 * counted hold and does nothing when none is held.
 */
#include "archiver/archive/kf_pad_lock.h"

namespace tarvel::archiver {

void TKfPadLock::Hold(bool take) {
  if (take) {
    section_.lock();
    ++count_;
  } else if (count_ > 0) {
    --count_;
    section_.unlock();
  }
}

}  // namespace tarvel::archiver
