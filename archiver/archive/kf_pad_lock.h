#pragma once
// The archive's lock, held for every busy bracket; the same thread may hold it several times, each hold
// released by one Hold(false).
#include <mutex>

namespace tarvel::archiver {

class TKfPadLock {
 public:
  void Hold(bool take);
  int Count() const { return count_; }

 private:
  std::recursive_mutex section_;
  int count_ = 0;
};

}  // namespace tarvel::archiver
