/*
 * Appends one labelled line per event to a journal the listener only points to, which must
 * therefore outlive its use.
 */
#include "host/testing/recording_listener.h"

namespace signpost {

HResult RecordingListener::OnAcquisitionStarted() {
  journal_->push_back(label_ + ":started");
  return S_OK;
}

HResult RecordingListener::OnLocationResult(HResult code) {
  // Other codes appear as decimal numbers.
  std::string outcome = code == S_OK ? "0" : code == E_FAIL ? "E_FAIL" : std::to_string(code);
  journal_->push_back(label_ + ":location=" + outcome);
  return S_OK;
}

}  // namespace signpost
