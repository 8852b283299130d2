/*
 * Keeps what a downloader reports and answers interface queries for one chosen identity.
 */
#include "resolver/testing/recording_download_owner.h"

#include <utility>

namespace signpost {

HResult RecordingDownloadOwner::QueryResolver(const Guid& iid, void** out) {
  if (!out) return E_NOINTERFACE;
  *out = nullptr;
  // Until AnswerAs has supplied an object, every query is refused with a null result.
  if (!answered_ || !answered_iid_ || !(*answered_iid_ == iid)) return E_NOINTERFACE;
  return answered_->QueryInterface(iid, out);
}

void RecordingDownloadOwner::ScriptArrived(const char* text, int64_t expiry) {
  arrivals_.push_back({text ? std::optional<std::string>(text) : std::nullopt, expiry});
  // Runs last, so the action already sees this arrival.
  if (on_arrival_) on_arrival_();
}

void RecordingDownloadOwner::AnswerAs(const Guid& iid, Unknown* object) {
  answered_iid_ = iid;
  answered_ = ComPtr<Unknown>(object);
}

}  // namespace signpost
