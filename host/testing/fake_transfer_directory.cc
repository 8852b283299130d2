/*
 * Starts a fake transfer: it notes the query in the shared state and passes that same state to the
 * new connection.
 */
#include "host/testing/fake_transfer_directory.h"

#include <utility>

#include "host/com_ptr.h"
#include "host/testing/fake_transfer_connection.h"
#include "host/testing/fake_transfers.h"

namespace signpost {

FakeTransferDirectory::FakeTransferDirectory(std::shared_ptr<FakeTransferState> state)
    : TrackedObject("FakeTransferDirectory"), state_(std::move(state)) {}

HResult FakeTransferDirectory::FindProvider(const char* client, const char* product,
                                            const char* protocol, const char* version,
                                            uint32_t reserved1, uint32_t reserved2,
                                            Unknown** provider) {
  if (!provider) return E_FAIL;
  *provider = nullptr;
  // A std::string cannot be built from a null pointer, so null is recorded as "(null)".
  auto text = [](const char* s) { return std::string(s ? s : "(null)"); };
  // Recorded ahead of the checks, so refused queries show up too.
  state_->provider_queries.push_back({text(client), text(product), text(protocol), text(version)});
  if (reserved1 != 0 || reserved2 != 0 || state_->Refuses(TransferRefusal::kFindProvider)) {
    return E_FAIL;
  }
  // The directory keeps no reference; Detach gives the connection's to the caller.
  auto connection = MakeCounted<FakeTransferConnection>(state_);
  *provider = static_cast<HostTransferConnection*>(connection.Detach());
  return S_OK;
}

}  // namespace signpost
