#pragma once
// FakeTransfers: the fake host's HTTP transfer machinery (host/host_transfer.h). Built on a
// FakeHost, it offers the transfer directory on the root and the transfer request class in
// the factory. Every step of the chain can be made to refuse; every request and stream
// made is kept for the test to inspect and drive (FakeTransferStream's Connect,
// SendHeaders, SendChunk, SendEnd).
//
// Declare it after the FakeHost: it drops its records when it goes, so that the FakeHost's
// end-of-test check sees only what the code under test still holds.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/host_services.h"
#include "host/testing/fake_host.h"
#include "host/testing/fake_transfer_directory.h"
#include "host/testing/fake_transfer_request.h"
#include "host/testing/fake_transfer_stream.h"

namespace signpost {

// The steps of the transfer chain that can be made to refuse. The root's refusal of the
// directory and the factory's refusal of the request class are the FakeHost's own
// (Refuse(HostTransferDirectory::kIid), factory().Fail(kClassTransferRequest)).
enum class TransferRefusal {
  kSetUrl,           // the request rejects its URL
  kStartToken,       // the request gives no start token
  kResponse,         // the request gives no response
  kFindProvider,     // the directory finds no provider
  kConnection,       // the provider does not answer HostTransferConnection
  kPluginComponent,  // the connection does not answer PluginComponent
  kInitialize,       // the connection's Initialize fails
  kChannelProvider,  // the connection gives no channel provider
  kStream,           // the channel provider does not answer HostTransferStream
  kStarter,          // the stream does not answer HostTransferStarter
  kBinder,           // the stream does not answer HostTransferBinder
  kBind,             // the binder rejects the request
  kStart,            // the starter fails to start
};

struct FakeProviderQuery {
  std::string client;
  std::string product;
  std::string protocol;
  std::string version;
};

// What the fake transfer objects share with their FakeTransfers.
struct FakeTransferState {
  bool Refuses(TransferRefusal step) const { return refused.count(step) != 0; }

  std::set<TransferRefusal> refused;
  std::vector<ComPtr<FakeTransferRequest>> requests;
  std::vector<ComPtr<FakeTransferStream>> streams;
  std::vector<FakeProviderQuery> provider_queries;
  // Compared only, never called.
  std::vector<HostRoot*> initialized_roots;
};

class FakeTransfers {
 public:
  explicit FakeTransfers(FakeHost& host);
  ~FakeTransfers();
  FakeTransfers(const FakeTransfers&) = delete;
  FakeTransfers& operator=(const FakeTransfers&) = delete;

  void Refuse(TransferRefusal step) { state_->refused.insert(step); }
  void Allow(TransferRefusal step) { state_->refused.erase(step); }

  // The most recent request and stream made; null before the first.
  FakeTransferRequest* last_request() const;
  FakeTransferStream* last_stream() const;
  size_t request_count() const { return state_->requests.size(); }
  size_t stream_count() const { return state_->streams.size(); }
  const std::vector<FakeProviderQuery>& provider_queries() const {
    return state_->provider_queries;
  }
  const std::vector<HostRoot*>& initialized_roots() const { return state_->initialized_roots; }

 private:
  std::shared_ptr<FakeTransferState> state_;
};

}  // namespace signpost
