#include "host/testing/fake_transfers.h"

#include "host/host_classes.h"
#include "host/host_transfer.h"

namespace signpost {

FakeTransfers::FakeTransfers(FakeHost& host) : state_(std::make_shared<FakeTransferState>()) {
  auto directory = MakeCounted<FakeTransferDirectory>(state_);
  host.Offer(HostTransferDirectory::kIid, static_cast<HostTransferDirectory*>(directory.Get()));
  // The factory keeps the maker until the FakeHost ends; a weak link keeps the state from
  // outliving this object through it.
  std::weak_ptr<FakeTransferState> weak = state_;
  host.factory().Provide(kClassTransferRequest, [weak](void** out) {
    std::shared_ptr<FakeTransferState> state = weak.lock();
    if (!state) return E_FAIL;
    auto request = MakeCounted<FakeTransferRequest>(state);
    state->requests.push_back(request);
    *out = static_cast<HostTransferRequest*>(request.Detach());
    return S_OK;
  });
}

FakeTransfers::~FakeTransfers() {
  // The objects hold the state too; dropping the records breaks that cycle.
  state_->requests.clear();
  state_->streams.clear();
}

FakeTransferRequest* FakeTransfers::last_request() const {
  return state_->requests.empty() ? nullptr : state_->requests.back().Get();
}

FakeTransferStream* FakeTransfers::last_stream() const {
  return state_->streams.empty() ? nullptr : state_->streams.back().Get();
}

}  // namespace signpost
