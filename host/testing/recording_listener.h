#pragma once
// RecordingListener: a ResolverListener that writes each event into a journal, as
// "label:started" and "label:location=0" or "label:location=E_FAIL", so that the order of
// notifications across several listeners can be read back.

#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/resolver_interfaces.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class RecordingListener final : public Component<RecordingListener, ResolverListener>,
                                private TrackedObject {
 public:
  RecordingListener(std::string label, std::vector<std::string>* journal)
      : TrackedObject("RecordingListener " + label), label_(std::move(label)), journal_(journal) {}

  static ComPtr<RecordingListener> Make(std::string label, std::vector<std::string>* journal) {
    return MakeCounted<RecordingListener>(std::move(label), journal);
  }

  HResult OnAcquisitionStarted() override;
  HResult OnLocationResult(HResult code) override;

 private:
  ~RecordingListener() override = default;

  std::string label_;
  std::vector<std::string>* journal_;
};

}  // namespace signpost
