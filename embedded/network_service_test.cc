#include "embedded/network_service.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "embedded/adapter_list.h"
#include "embedded/default_route.h"
#include "embedded/host_loop.h"
#include "embedded/host_value.h"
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
    ASSERT_EQ(socket->Open(0, nullptr, sink.Get()), S_OK);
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

// A fake sysfs root: one folder per interface holding what the kernel shows there, as
// "name/" for a folder (device stands for the link to the hardware) and "name=text" for
// an attribute file.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/signpost-sysfs-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~FakeSysfs() { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void Add(const std::string& name, const std::vector<std::string>& entries) {
    const std::string folder = root_ + "/" + name;
    mkdir(folder.c_str(), 0700);
    for (const std::string& entry : entries) {
      const size_t equals = entry.find('=');
      if (equals == std::string::npos) {
        mkdir((folder + "/" + entry).c_str(), 0700);
      } else {
        std::ofstream(folder + "/" + entry.substr(0, equals)) << entry.substr(equals + 1) << "\n";
      }
    }
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

TEST(AdapterClassifyTest, TypesFromFlagsAndSysfs) {
  struct {
    const char* name;
    std::vector<std::string> sysfs;
    unsigned flags;
    uint32_t type;
    bool virtual_link;
  } cases[] = {
      {"eth0", {"device", "type=1"}, IFF_UP, kAdapterTypeWired, false},
      {"wlan0",
       {"device", "type=1", "wireless", "uevent=DEVTYPE=wlan"},
       IFF_UP,
       kAdapterTypeWireless,
       false},
      {"wlp2s0", {"device", "type=1", "phy80211"}, IFF_UP, kAdapterTypeWireless, false},
      {"ib0", {"device", "type=32"}, IFF_UP, kAdapterTypeOther, false},
      {"lo", {"type=772"}, IFF_UP | IFF_LOOPBACK, kAdapterTypeLoopback, false},
      {"docker0", {"type=1", "bridge", "uevent=DEVTYPE=bridge"}, IFF_UP, kAdapterTypeOther, true},
      {"vethab12", {"type=1"}, IFF_UP, kAdapterTypeOther, true},
      {"dummy0", {"type=1"}, IFF_UP, kAdapterTypeOther, true},
      {"tap0", {"type=1", "tun_flags=0x1002"}, IFF_UP, kAdapterTypeOther, true},
      {"tun0", {"type=65534", "tun_flags=0x1001"}, IFF_UP, kAdapterTypeOther, true},
      {"wg0", {"type=65534", "uevent=DEVTYPE=wireguard"}, IFF_UP, kAdapterTypeOther, true},
      // Should a driver give one of these a device, what it is still tells.
      {"br1", {"device", "type=1", "bridge"}, IFF_UP, kAdapterTypeOther, true},
      {"wg1",
       {"device", "type=65534", "uevent=DEVTYPE=wireguard"},
       IFF_UP,
       kAdapterTypeOther,
       true},
      {"missing", {}, IFF_UP, kAdapterTypeOther, true},
  };
  FakeSysfs sysfs;
  for (const auto& c : cases) {
    if (!c.sysfs.empty()) sysfs.Add(c.name, c.sysfs);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AdapterList::ClassifyAdapter(sysfs.root(), c.name, c.flags), c.type);
    if (!(c.flags & IFF_LOOPBACK)) {
      EXPECT_EQ(AdapterList::IsVirtualLink(sysfs.root(), c.name), c.virtual_link);
    }
  }
}

TEST(DefaultRouteTest, LowestMetricDefaultRouteThatIsUp) {
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  auto route = [](const char* name, const char* destination, const char* flags, const char* metric,
                  const char* mask) {
    return std::string(name) + "\t" + destination + "\t0100A8C0\t" + flags + "\t0\t0\t" + metric +
           "\t" + mask + "\t0\t0\t0\n";
  };
  struct {
    const char* name;
    std::string table;
    const char* expected;
  } cases[] = {
      {"one default", header + route("eth0", "00000000", "0003", "100", "00000000"), "eth0"},
      {"lowest metric wins",
       header + route("wlan0", "00000000", "0003", "600", "00000000") +
           route("eth0", "00000000", "0003", "100", "00000000"),
       "eth0"},
      {"first of equals",
       header + route("eth0", "00000000", "0003", "0", "00000000") +
           route("eth1", "00000000", "0003", "0", "00000000"),
       "eth0"},
      {"subnet routes only",
       header + route("eth0", "0000A8C0", "0001", "0", "00FFFFFF") +
           route("docker0", "000011AC", "0001", "0", "0000FFFF"),
       ""},
      {"a default route that is down", header + route("eth0", "00000000", "0002", "0", "00000000"),
       ""},
      {"an unreachable default", header + route("*", "00000000", "0201", "0", "00000000"), ""},
      {"lines that do not parse", header + "eth0\t00000000\n" + "x\tzz\t0\t3\t0\t0\t0\t0\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultRouteInterface(c.table), c.expected);
  }
  EXPECT_EQ(ReadDefaultRouteInterface("/nonexistent/route"), "");
}

}  // namespace
}  // namespace signpost
