/*
 * Checks the fake transfer chain from end to end. OpenTransfer plays the module's part up to a
 * started transfer, and RecordingDownloadSink turns connect, header and data callbacks into lines
 * of text, so one vector comparison covers both order and content. The first test drives a whole
 * transfer; the second refuses one step at a time and then checks cancelling. FakeHost is declared
 * before FakeTransfers in each scope, so it is destroyed last, after the sink and stream
 * references are gone.
 */
#include "host/testing/fake_transfers.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "host/host_transfer.h"
#include "host/resolver_interfaces.h"
#include "host/testing/fake_host.h"

namespace signpost {
namespace {

// Writes each event it receives as a line.
class RecordingDownloadSink final
    : public Component<RecordingDownloadSink, DownloadDataSink, DownloadConnectSink>,
      private TrackedObject {
 public:
  RecordingDownloadSink() : TrackedObject("RecordingDownloadSink") {}
  HResult OnConnect(int32_t flag) override { return Note("connect " + std::to_string(flag)); }
  HResult OnHeaders(HResult status) override { return Note("headers " + std::to_string(status)); }
  HResult OnData(int32_t flag, HostValue* buffer) override {
    // The end event carries a null buffer, so the flag must be checked before the buffer is
    // touched.
    if (flag != 0) return Note("end");
    // Pointer and length are both passed so that zero bytes inside a chunk survive.
    return Note("chunk " + std::string(buffer->Text(), buffer->Length()));
  }
  HResult OnProgress(uint32_t) override { return S_OK; }
  HResult OnAuthenticate(HostValue*) override { return E_AUTHENTICATION_DECLINED; }

  std::vector<std::string> events;

 private:
  ~RecordingDownloadSink() override = default;
  HResult Note(std::string event) {
    events.push_back(std::move(event));
    return S_OK;
  }
};

// Walks the chain as host/host_transfer.h orders it, up to a started transfer. Answers the
// first failing step's code, or S_OK with *stream set.
HResult OpenTransfer(HostRoot* root, DownloadConnectSink* sink,
                     ComPtr<HostTransferStream>* stream) {
  ComPtr<HostTransferRequest> request;
  HResult hr = CreateHostObject(root, kClassTransferRequest, &request);
  if (hr != S_OK) return hr;
  if ((hr = request->SetUrl("http://wpad/wpad.dat")) != S_OK) return hr;
  ComPtr<HostTransferDirectory> directory = QueryAs<HostTransferDirectory>(root);
  if (!directory) return E_NOINTERFACE;
  ComPtr<Unknown> provider;
  if ((hr = directory->FindProvider("c", "p", "h", "v", 0, 0, provider.Put())) != S_OK) return hr;
  ComPtr<HostTransferConnection> connection = QueryAs<HostTransferConnection>(provider.Get());
  ComPtr<PluginComponent> component = QueryAs<PluginComponent>(connection.Get());
  // One check covers two refusals: kConnection leaves the first pointer null, kPluginComponent the
  // second.
  if (!connection || !component) return E_NOINTERFACE;
  if ((hr = component->Initialize(root)) != S_OK) return hr;
  ComPtr<Unknown> channel;
  if ((hr = connection->GetChannelProvider(channel.Put())) != S_OK) return hr;
  *stream = QueryAs<HostTransferStream>(channel.Get());
  // *stream is already set here, so a caller can hold a stream even when one of the later steps
  // fails.
  ComPtr<HostTransferStarter> starter = QueryAs<HostTransferStarter>(stream->Get());
  ComPtr<HostTransferBinder> binder = QueryAs<HostTransferBinder>(stream->Get());
  if (!*stream || !starter || !binder) return E_NOINTERFACE;
  // Bind has to precede Start, because the fake stream accepts only the token of its bound
  // request.
  if ((hr = binder->Bind(request.Get())) != S_OK) return hr;
  HostTransferToken token = 0;
  if ((hr = request->GetStartToken(&token)) != S_OK) return hr;
  return starter->Start(token, sink);
}

TEST(FakeTransfersTest, DeliversWhatTheTestSendsInOrder) {
  FakeHost host;
  FakeTransfers transfers(host);
  auto sink = MakeCounted<RecordingDownloadSink>();
  ComPtr<HostTransferStream> stream;
  ASSERT_EQ(OpenTransfer(host.root(), sink.Get(), &stream), S_OK);
  FakeTransferStream* fake = transfers.last_stream();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(transfers.last_request()->url(), "http://wpad/wpad.dat");
  EXPECT_EQ(fake->bound_request(), transfers.last_request());
  ASSERT_EQ(transfers.provider_queries().size(), 1u);
  EXPECT_EQ(transfers.provider_queries()[0].product, "p");
  EXPECT_EQ(transfers.initialized_roots(), std::vector<HostRoot*>{host.root()});

  EXPECT_EQ(fake->Connect(), S_OK);
  // Start kept the sink for the connect event alone; headers and data need this separate
  // subscription.
  EXPECT_EQ(stream->Subscribe(sink.Get(), 5), S_OK);
  EXPECT_EQ(fake->SendHeaders({{"Expires", "soon"}}), S_OK);
  ComPtr<HostTransferResponse> response;
  ASSERT_EQ(transfers.last_request()->GetResponse(response.Put()), S_OK);
  ComPtr<HostValue> expires;
  // Asked for in capitals although it was sent as "Expires", to show that letter case is ignored.
  ASSERT_EQ(response->GetHeader("EXPIRES", expires.Put()), S_OK);
  EXPECT_STREQ(expires->Text(), "soon");
  EXPECT_EQ(stream->Read(7), S_OK);
  // The explicit length 3 keeps the zero byte; a plain literal would end after "a".
  EXPECT_EQ(fake->SendChunk(std::string("a\0b", 3)), S_OK);
  EXPECT_EQ(fake->SendEnd(), S_OK);
  EXPECT_FALSE(fake->subscribed());
  EXPECT_EQ(fake->reads(), std::vector<int32_t>{7});
  // The chunk line is 9 bytes long: 6 for "chunk " and 3 for the data, zero byte included.
  EXPECT_EQ(sink->events, (std::vector<std::string>{"connect 1", "headers 0",
                                                    std::string("chunk a\0b", 9), "end"}));
}

TEST(FakeTransfersTest, EachRefusedStepFailsAndCancelDropsTheSinks) {
  // kResponse is left out because OpenTransfer never asks for the response, so refusing it would
  // not make the walk fail.
  const TransferRefusal steps[] = {
      TransferRefusal::kSetUrl,
      TransferRefusal::kStartToken,
      TransferRefusal::kFindProvider,
      TransferRefusal::kConnection,
      TransferRefusal::kPluginComponent,
      TransferRefusal::kInitialize,
      TransferRefusal::kChannelProvider,
      TransferRefusal::kStream,
      TransferRefusal::kStarter,
      TransferRefusal::kBinder,
      TransferRefusal::kBind,
      TransferRefusal::kStart,
  };
  for (TransferRefusal step : steps) {
    // Names the failing step by its enum position, for example 0 for kSetUrl and 3 for
    // kFindProvider.
    SCOPED_TRACE(static_cast<int>(step));
    // A new host and new transfers in each round keep one refusal from carrying over into the
    // next.
    FakeHost host;
    FakeTransfers transfers(host);
    transfers.Refuse(step);
    auto sink = MakeCounted<RecordingDownloadSink>();
    ComPtr<HostTransferStream> stream;
    EXPECT_NE(OpenTransfer(host.root(), sink.Get(), &stream), S_OK);
    // Refusals from kStarter onwards, and kStartToken, fail after the stream was handed out;
    // earlier ones leave it null.
    if (stream) (void)stream->Cancel();
  }
  FakeHost host;
  FakeTransfers transfers(host);
  auto sink = MakeCounted<RecordingDownloadSink>();
  ComPtr<HostTransferStream> stream;
  ASSERT_EQ(OpenTransfer(host.root(), sink.Get(), &stream), S_OK);
  // Start has stored the connect sink and Connect was not called, so Cancel has something to drop.
  EXPECT_TRUE(transfers.last_stream()->connect_pending());
  EXPECT_EQ(stream->Cancel(), S_OK);
  EXPECT_FALSE(transfers.last_stream()->connect_pending());
  EXPECT_TRUE(transfers.last_stream()->cancelled());
}

}  // namespace
}  // namespace signpost
