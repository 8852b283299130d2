#include <arpa/inet.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "embedded/adapter_list.h"
#include "embedded/host_loop.h"
#include "embedded/host_value.h"
#include "embedded/network_service.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

class LookupRecorder final : public Component<LookupRecorder, LookupSink> {
 public:
  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<LookupSink>(kUnknownIid), As<LookupSink>(LookupSink::kIid));
  }
  HResult OnLookupComplete(HResult status, uint32_t count, HostAddress* const* list) override {
    result.status = status;
    for (uint32_t i = 0; i < count; ++i) {
      ComPtr<HostValue> text;
      list[i]->AddressValue(text.Put());
      result.addresses.push_back(text->Text());
      result.port = list[i]->Port();
    }
    done.set_value(result);
    return S_OK;
  }
  HResult OnLookupProgress(uint32_t, uint32_t, HostValue*) override { return S_OK; }
  struct Result {
    HResult status = S_OK;
    std::vector<std::string> addresses;
    uint16_t port = 0;
  } result;
  std::promise<Result> done;

 private:
  ~LookupRecorder() override = default;
};

class SocketRecorder final : public Component<SocketRecorder, SocketEventSink> {
 public:
  explicit SocketRecorder(HostUdpSocket** socket) : socket_(socket) {}
  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<SocketEventSink>(kUnknownIid),
                          As<SocketEventSink>(SocketEventSink::kIid));
  }
  HResult OnSocketEvent(uint32_t event, uintptr_t) override {
    if (event != kSocketEventDatagram) return S_OK;
    ComPtr<HostValue> data;
    ComPtr<HostAddress> source;
    if (Failed((*socket_)->Receive(data.Put(), source.Put()))) return E_FAIL;
    received.set_value(std::string(data->Text(), data->Length()));
    return S_OK;
  }
  HResult OnDatagram(HResult, HostValue*, uint32_t, uint16_t) override { return S_OK; }
  std::promise<std::string> received;

 private:
  ~SocketRecorder() override = default;
  HostUdpSocket** socket_;
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop_.Start()); }
  void TearDown() override { loop_.Stop(); }
  HostLoop loop_;
};

TEST_F(NetworkTest, LooksUpLocalhostWithTheServicePort) {
  ComPtr<LookupRecorder> sink(new LookupRecorder);
  auto done = sink->done.get_future();
  ComPtr<HostNameLookup> lookup;
  loop_.Call([&] {
    ComPtr<NetworkService> network(new NetworkService(loop_.loop()));
    ASSERT_EQ(network->CreateNameLookup(lookup.Put()), S_OK);
    lookup->SetSink(sink.Get());
    ASSERT_EQ(lookup->Start("localhost", "80", 0), S_OK);
  });
  auto result = done.get();
  EXPECT_EQ(result.status, S_OK);
  ASSERT_FALSE(result.addresses.empty());
  EXPECT_EQ(result.addresses[0], "127.0.0.1");
  EXPECT_EQ(result.port, 80);
  loop_.Call([&] { lookup = nullptr; });
}

TEST_F(NetworkTest, UnknownNamesCompleteWithHostNotFound) {
  ComPtr<LookupRecorder> sink(new LookupRecorder);
  auto done = sink->done.get_future();
  loop_.Call([&] {
    ComPtr<NetworkService> network(new NetworkService(loop_.loop()));
    ComPtr<HostNameLookup> lookup;
    network->CreateNameLookup(lookup.Put());
    lookup->SetSink(sink.Get());
    ASSERT_EQ(lookup->Start("no-such-host.invalid", "80", 0), S_OK);
  });
  EXPECT_EQ(done.get().status, E_HOST_NOT_FOUND);
}

TEST_F(NetworkTest, UdpSocketAnnouncesAndHandsOverDatagrams) {
  HostUdpSocket* raw = nullptr;
  ComPtr<SocketRecorder> sink(new SocketRecorder(&raw));
  auto received = sink->received.get_future();
  ComPtr<HostUdpSocket> socket;
  loop_.Call([&] {
    ComPtr<NetworkService> network(new NetworkService(loop_.loop()));
    ASSERT_EQ(network->CreateUdpSocket(socket.Put()), S_OK);
    raw = socket.Get();
    ASSERT_EQ(socket->Open(0, sink.Get()), S_OK);
    ASSERT_NE(socket->LocalPort(), 0);
    EXPECT_EQ(socket->SetOption(kSocketOptionBroadcast, 1), S_OK);
    ComPtr<HostAddress> to;
    network->CreateAddress(kAddressKindIpv4, to.Put());
    to->SetAddress(HostValueImpl::Make("127.0.0.1").Get());
    to->SetPort(socket->LocalPort());
    ASSERT_EQ(socket->Send(HostValueImpl::Make(std::string("a\0b", 3)).Get(), to.Get()), S_OK);
  });
  EXPECT_EQ(received.get(), std::string("a\0b", 3));
  loop_.Call([&] {
    socket->Close();
    socket = nullptr;
  });
}

TEST_F(NetworkTest, AdapterListReportsLoopbackWithItsNetwork) {
  loop_.Call([&] {
    ComPtr<AdapterList> adapters(new AdapterList(loop_.loop(), 100));
    ASSERT_EQ(adapters->Refresh(), S_OK);
    bool found = false;
    for (uint16_t i = 0; i < adapters->Count(); ++i) {
      const AdapterEntry* entry = nullptr;
      ASSERT_EQ(adapters->GetEntry(i, &entry), S_OK);
      if (std::string(entry->name) != "lo") continue;
      found = true;
      EXPECT_EQ(entry->type, kAdapterTypeLoopback);
      ASSERT_NE(entry->addresses, nullptr);
      ComPtr<HostValue> network;
      entry->addresses->network->AddressValue(network.Put());
      EXPECT_STREQ(network->Text(), "127.0.0.0");
      EXPECT_EQ(entry->addresses->prefix_length, 8u);
    }
    EXPECT_TRUE(found);
    const AdapterEntry* none = nullptr;
    EXPECT_EQ(adapters->GetEntry(adapters->Count(), &none), E_FAIL);
  });
}

TEST(AdapterClassifyTest, TypesFromFlagsAndSysfs) {
  char pattern[] = "/tmp/signpost-sysfs-XXXXXX";
  std::string sysfs = mkdtemp(pattern);
  auto make = [&](const std::string& name, const char* type, bool wireless) {
    mkdir((sysfs + "/" + name).c_str(), 0700);
    std::ofstream(sysfs + "/" + name + "/type") << type << "\n";
    if (wireless) mkdir((sysfs + "/" + name + "/wireless").c_str(), 0700);
  };
  make("eth0", "1", false);
  make("wlan0", "1", true);
  make("tun0", "65534", false);
  struct {
    const char* name;
    unsigned flags;
    uint32_t type;
  } cases[] = {{"eth0", IFF_UP, kAdapterTypeWired},      {"wlan0", IFF_UP, kAdapterTypeWireless},
               {"tun0", IFF_UP, kAdapterTypeOther},      {"lo", IFF_LOOPBACK, kAdapterTypeLoopback},
               {"missing", IFF_UP, kAdapterTypeOther}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AdapterList::ClassifyAdapter(sysfs, c.name, c.flags), c.type);
  }
  std::system(("rm -rf '" + sysfs + "'").c_str());
}

}  // namespace
}  // namespace signpost
