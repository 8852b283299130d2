/*
 * Plays the connection of one transfer. What it does depends on the shared FakeTransferState,
 * whose refusals are consulted at every call, and in which it leaves the streams it makes and the
 * roots it is given.
 */
#include "host/testing/fake_transfer_connection.h"

#include <utility>

#include "host/testing/fake_transfers.h"

namespace signpost {

FakeTransferConnection::FakeTransferConnection(std::shared_ptr<FakeTransferState> state)
    : TrackedObject("FakeTransferConnection"), state_(std::move(state)) {}

void* FakeTransferConnection::FindInterface(const Guid& iid) {
  if (iid == HostTransferConnection::kIid && state_->Refuses(TransferRefusal::kConnection)) {
    return nullptr;
  }
  if (iid == PluginComponent::kIid && state_->Refuses(TransferRefusal::kPluginComponent)) {
    return nullptr;
  }
  return FindListedInterface(iid);
}

HResult FakeTransferConnection::GetChannelProvider(Unknown** channel) {
  if (!channel) return E_FAIL;
  *channel = nullptr;
  if (state_->Refuses(TransferRefusal::kChannelProvider)) return E_FAIL;
  // Made once per connection, so repeated calls hand out the same stream and the state lists it
  // once. The state's reference lets the test reach it afterwards.
  if (!stream_) {
    stream_ = MakeCounted<FakeTransferStream>(state_);
    state_->streams.push_back(stream_);
  }
  *channel = ComPtr<HostTransferStream>(stream_.Get()).Detach();
  return S_OK;
}

HResult FakeTransferConnection::Initialize(HostRoot* root) {
  // Recorded before the refusal is consulted, so a failed Initialize leaves its root as well.
  state_->initialized_roots.push_back(root);
  return state_->Refuses(TransferRefusal::kInitialize) ? E_FAIL : S_OK;
}

}  // namespace signpost
