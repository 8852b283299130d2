/*
 * Drives FakeNetwork through the host interfaces, as code under test would, and checks the result
 * through the fakes the network has kept. RecordingSinks stands at the receiving end: it turns
 * socket events, datagrams and lookup completions into plain values that a test compares whole.
 * The tests cover a socket from Open to Close, a lookup from SetSink to its completion, and the
 * kinds and failures of creation.
 */
#include "host/testing/fake_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/fake_host.h"
#include "host/testing/fake_value.h"

namespace signpost {
namespace {

// Records socket events and lookup completions; receives each announced datagram.
class RecordingSinks final : public Component<RecordingSinks, SocketEventSink, LookupSink>,
                             private TrackedObject {
 public:
  explicit RecordingSinks(HostUdpSocket* socket = nullptr)
      : TrackedObject("RecordingSinks"), socket_(socket) {}
  // On a datagram event the sink calls back into the socket and takes the datagram with Receive
  // while the event is still being delivered. Without a socket it just records the event.
  HResult OnSocketEvent(uint32_t event, uintptr_t) override {
    events.push_back(event);
    if (event != kSocketEventDatagram || !socket_) return S_OK;
    ComPtr<HostValue> bytes;
    ComPtr<HostAddress> source;
    HResult hr = socket_->Receive(bytes.Put(), source.Put());
    if (Failed(hr)) return hr;
    ComPtr<HostValue> text;
    (void)source->AddressValue(text.Put());
    received.push_back(std::string(bytes->Text(), static_cast<size_t>(bytes->Length())) + "|" +
                       text->Text() + ":" + std::to_string(source->Port()));
    return S_OK;
  }
  HResult OnDatagram(HResult, HostValue*, uint32_t, uint16_t) override { return S_OK; }
  HResult OnLookupComplete(HResult status, uint32_t count, HostAddress* const* list) override {
    std::string line = std::to_string(status) + "/" + std::to_string(count);
    // A null list is skipped whatever the count says, so a completion without addresses still
    // leaves its line.
    for (uint32_t i = 0; list && i < count; ++i) {
      ComPtr<HostValue> text;
      (void)list[i]->AddressValue(text.Put());
      line += std::string(" ") + text->Text() + ":" + std::to_string(list[i]->Port());
    }
    completions.push_back(line);
    return S_OK;
  }
  HResult OnLookupProgress(uint32_t, uint32_t, HostValue*) override { return S_OK; }

  std::vector<uint32_t> events;
  std::vector<std::string> received;
  std::vector<std::string> completions;

 private:
  ~RecordingSinks() override = default;
  HostUdpSocket* socket_;  // back link; the test keeps the socket alive
};

TEST(FakeNetworkTest, SocketRecordsSendsAndDeliversRawDatagrams) {
  FakeHost host;
  auto network = MakeCounted<FakeNetwork>();
  ComPtr<HostUdpSocket> socket;
  ASSERT_EQ(network->CreateUdpSocket(socket.Put()), S_OK);
  // The same socket seen as the fake. The plain pointer stays valid because the network holds a
  // reference for as long as it lives.
  FakeUdpSocket* fake = network->last_socket();
  auto sinks = MakeCounted<RecordingSinks>(socket.Get());
  ASSERT_EQ(socket->Open(68, "eth0", sinks.Get()), S_OK);
  // An open socket refuses a second Open, and the first opening stands: port 68 on eth0, as the
  // next two checks show.
  EXPECT_EQ(socket->Open(68, nullptr, sinks.Get()), E_FAIL);
  EXPECT_EQ(socket->LocalPort(), 68);
  EXPECT_EQ(fake->opened_interface(), "eth0");

  ComPtr<HostAddress> broadcast;
  ASSERT_EQ(network->CreateAddress(kAddressKindBroadcast, broadcast.Put()), S_OK);
  ASSERT_EQ(broadcast->SetPort(67), S_OK);
  ASSERT_EQ(socket->SetOption(kSocketOptionBroadcast, 1), S_OK);
  ComPtr<HostValue> bytes = MakeCounted<FakeValue>();
  // The length is passed because the zero in the middle would end a C string after "a".
  ASSERT_EQ(bytes->AppendBytes("a\0b", 3), S_OK);
  ASSERT_EQ(socket->Send(bytes.Get(), broadcast.Get()), S_OK);
  ASSERT_EQ(fake->sent().size(), 1u);
  EXPECT_EQ(fake->sent()[0].bytes, std::string("a\0b", 3));
  EXPECT_EQ(fake->sent()[0].destination, "255.255.255.255");
  EXPECT_EQ(fake->sent()[0].port, 67);
  EXPECT_TRUE(fake->sent()[0].broadcast);

  // Deliver runs the sink before it returns, so events and received can be checked right after it.
  EXPECT_EQ(fake->Deliver(std::string("x\0y", 3), "10.0.0.5", 67), S_OK);
  EXPECT_EQ(fake->SignalFailure(), S_OK);
  EXPECT_EQ(sinks->events, (std::vector<uint32_t>{kSocketEventDatagram, kSocketEventFailed}));
  EXPECT_EQ(sinks->received, (std::vector<std::string>{std::string("x\0y|10.0.0.5:67", 15)}));

  ASSERT_EQ(socket->Close(), S_OK);
  EXPECT_FALSE(fake->is_open());
  // After Close nothing reaches the sink: Deliver and Send both answer E_FAIL, and the event count
  // stays at the two recorded before.
  EXPECT_EQ(fake->Deliver("late"), E_FAIL);
  EXPECT_EQ(socket->Send(bytes.Get(), broadcast.Get()), E_FAIL);
  EXPECT_EQ(sinks->events.size(), 2u);
}

TEST(FakeNetworkTest, LookupCompletesOnceAndDropsItsSink) {
  FakeHost host;
  auto network = MakeCounted<FakeNetwork>();
  ComPtr<HostNameLookup> lookup;
  ASSERT_EQ(network->CreateNameLookup(lookup.Put()), S_OK);
  FakeNameLookup* fake = network->last_lookup();
  auto sinks = MakeCounted<RecordingSinks>();
  EXPECT_EQ(fake->Complete(S_OK), E_FAIL) << "nothing runs yet";
  ASSERT_EQ(lookup->SetSink(sinks.Get()), S_OK);
  ASSERT_EQ(lookup->Start("wpad.corp.test", "80", 0), S_OK);
  // A running lookup refuses another Start with E_FAIL, yet the refused name and service are still
  // recorded, which is why "again" shows up in names() below.
  EXPECT_EQ(lookup->Start("again", "80", 0), E_FAIL);
  EXPECT_EQ(fake->Complete(S_OK, {{"10.1.2.3", 80}, {"10.1.2.4", 8080}}), S_OK);
  // Completion drops the sink and ends the run, so the second Complete finds nothing to finish and
  // completions keeps a single line.
  EXPECT_FALSE(fake->has_sink());
  EXPECT_EQ(fake->Complete(S_OK), E_FAIL);
  EXPECT_EQ(sinks->completions, (std::vector<std::string>{"0/2 10.1.2.3:80 10.1.2.4:8080"}));
  EXPECT_EQ(fake->names(), (std::vector<std::string>{"wpad.corp.test", "again"}));
  EXPECT_EQ(fake->services(), (std::vector<std::string>{"80", "80"}));

  // The lookup has completed, so this Start is not refused for running already; the answer is the
  // chosen code, and the lookup stays idle.
  fake->FailStart(E_OUTOFMEMORY);
  EXPECT_EQ(lookup->Start("refused", "80", 0), E_OUTOFMEMORY);
  EXPECT_FALSE(fake->running());
  network->FailNameLookups(E_FAIL);
  ComPtr<HostNameLookup> refused;
  EXPECT_EQ(network->CreateNameLookup(refused.Put()), E_FAIL);
  EXPECT_EQ(refused, nullptr);
}

TEST(FakeNetworkTest, AddressKindsAndFailures) {
  FakeHost host;
  auto network = MakeCounted<FakeNetwork>();
  ComPtr<HostAddress> address;
  ASSERT_EQ(network->CreateAddress(kAddressKindIpv4, address.Put()), S_OK);
  EXPECT_EQ(address->IsBroadcast(), E_FAIL);
  // 3 is neither of the kinds the fake makes, 2 and 4.
  EXPECT_EQ(network->CreateAddress(3, address.Put()), E_FAIL);
  // Must come before CreateUdpSocket, since the setting applies to sockets made from then on.
  // Creation itself still succeeds; Open is what answers the code, and the port stays 0.
  network->FailSocketOpen(MakeStatus(0x80070005u));
  ComPtr<HostUdpSocket> socket;
  ASSERT_EQ(network->CreateUdpSocket(socket.Put()), S_OK);
  auto sinks = MakeCounted<RecordingSinks>();
  EXPECT_EQ(socket->Open(68, nullptr, sinks.Get()), MakeStatus(0x80070005u));
  EXPECT_EQ(socket->LocalPort(), 0);
}

}  // namespace
}  // namespace signpost
