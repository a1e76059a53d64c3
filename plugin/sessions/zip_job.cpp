#include "plugin/sessions/zip_job.h"

#include <utility>

namespace tarvel::plugin {

TZipJob::TZipJob(std::string album, std::string folder, std::string session_id)
    : Album(std::move(album)), Folder(std::move(folder)), Session(std::move(session_id)) {}

void TZipJob::Show(std::uint64_t turn) {
  // The turn first: whoever sees the state Shown reads the turn it was shown at.
  shown_at_ = turn;
  state_ = TZipState::Shown;
}

bool TZipJob::Take(std::uint64_t since) {
  if (shown_at_ > since) return false;
  TZipState shown = TZipState::Shown;
  return state_.compare_exchange_strong(shown, TZipState::Taken);
}

}  // namespace tarvel::plugin
