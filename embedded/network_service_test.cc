/*
 * Tests lookups, UDP sockets, the adapter list and the default route parser. The NetworkTest cases
 * use the real system: the loop runs apart from the test thread, calls on network objects go
 * through loop_.Call, and recorder sinks pass results back through promises that the test thread
 * waits on. The later tests are tables: they build a fake sysfs folder, adapter lists or route
 * text and compare the answers with expected values.
 */
#include "embedded/network_service.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// Collects the outcome of one lookup on the loop thread and hands it over through done. A promise
// takes one value and a second completion would throw, so each recorder serves a single lookup.
class LookupRecorder final : public Component<LookupRecorder, LookupSink> {
 public:
  HResult OnLookupComplete(HResult status, uint32_t count, HostAddress* const* list) override {
    result.status = status;
    for (uint32_t i = 0; i < count; ++i) {
      ComPtr<HostValue> text;
      list[i]->AddressValue(text.Put());
      result.addresses.push_back(text->Text());
      result.port = list[i]->Port();
    }
    // Set last, after the addresses are in: the waiting thread may go on as soon as the future is
    // ready.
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

// Reads an announced datagram from the socket and passes its bytes on, once per recorder. It holds
// a pointer to the test's socket pointer because the recorder is made before the socket; the test
// must fill that pointer before Open.
class SocketRecorder final : public Component<SocketRecorder, SocketEventSink> {
 public:
  explicit SocketRecorder(HostUdpSocket** socket) : socket_(socket) {}
  HResult OnSocketEvent(uint32_t event, uintptr_t) override {
    if (event != kSocketEventDatagram) return S_OK;
    ComPtr<HostValue> data;
    ComPtr<HostAddress> source;
    if (Failed((*socket_)->Receive(data.Put(), source.Put()))) return E_FAIL;
    // Built from pointer and length, so a zero byte in the payload does not end the string.
    received.set_value(std::string(data->Text(), data->Length()));
    return S_OK;
  }
  HResult OnDatagram(HResult, HostValue*, uint32_t, uint16_t) override { return S_OK; }
  std::promise<std::string> received;

 private:
  ~SocketRecorder() override = default;
  HostUdpSocket** socket_;
};

// Each test gets a fresh loop, stopped after the body, so objects bound to the loop are to be
// released before the body ends.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop_.Start()); }
  void TearDown() override { loop_.Stop(); }
  HostLoop loop_;
};

TEST_F(NetworkTest, LooksUpLocalhostWithTheServicePort) {
  auto sink = MakeCounted<LookupRecorder>();
  auto done = sink->done.get_future();
  ComPtr<HostNameLookup> lookup;
  loop_.Call([&] {
    auto network = MakeCounted<NetworkService>(loop_.loop());
    ASSERT_EQ(network->CreateNameLookup(lookup.Put()), S_OK);
    lookup->SetSink(sink.Get());
    ASSERT_EQ(lookup->Start("localhost", "80", 0), S_OK);
  });
  // Blocks the test thread, not the loop, which must stay free to run the callback that fills the
  // promise.
  auto result = done.get();
  EXPECT_EQ(result.status, S_OK);
  ASSERT_FALSE(result.addresses.empty());
  EXPECT_EQ(result.addresses[0], "127.0.0.1");
  EXPECT_EQ(result.port, 80);
  // NameLookup belongs to the loop thread, so the test drops its reference there as well.
  loop_.Call([&] { lookup = nullptr; });
}

TEST_F(NetworkTest, UnknownNamesCompleteWithHostNotFound) {
  auto sink = MakeCounted<LookupRecorder>();
  auto done = sink->done.get_future();
  loop_.Call([&] {
    auto network = MakeCounted<NetworkService>(loop_.loop());
    ComPtr<HostNameLookup> lookup;
    network->CreateNameLookup(lookup.Put());
    lookup->SetSink(sink.Get());
    // lookup goes out of scope when this block ends; the reference that Start put in the request
    // keeps the object alive until the answer arrives.
    ASSERT_EQ(lookup->Start("no-such-host.invalid", "80", 0), S_OK);
  });
  EXPECT_EQ(done.get().status, E_HOST_NOT_FOUND);
}

TEST_F(NetworkTest, UdpSocketAnnouncesAndHandsOverDatagrams) {
  HostUdpSocket* raw = nullptr;
  auto sink = MakeCounted<SocketRecorder>(&raw);
  auto received = sink->received.get_future();
  ComPtr<HostUdpSocket> socket;
  loop_.Call([&] {
    auto network = MakeCounted<NetworkService>(loop_.loop());
    ASSERT_EQ(network->CreateUdpSocket(socket.Put()), S_OK);
    raw = socket.Get();
    // Port 0 lets the system choose; LocalPort then gives the number, and the socket sends a
    // datagram to itself.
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

// A plain UDP socket on a free port of 0.0.0.0, with or without address reuse, as the
// system's DHCP client holds port 68. -1 when it cannot be made.
int HoldPort(bool reuse, uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  // Port 0 and the zeroed address ask for a free port on all interfaces, and getsockname tells
  // which one it was. Reuse has to be set before bind to have an effect on it. The caller closes
  // the descriptor.
  if (fd < 0 || (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(local.sin_port);
  return fd;
}

TEST_F(NetworkTest, UdpSocketSharesAPortHeldWithReuseAndTakesItsInterfacesDatagrams) {
  uint16_t port = 0;
  const int holder = HoldPort(true, &port);
  ASSERT_GE(holder, 0);
  HostUdpSocket* raw = nullptr;
  auto sink = MakeCounted<SocketRecorder>(&raw);
  auto received = sink->received.get_future();
  ComPtr<HostUdpSocket> socket;
  HResult opened = E_FAIL;
  loop_.Call([&] {
    auto network = MakeCounted<NetworkService>(loop_.loop());
    ASSERT_EQ(network->CreateUdpSocket(socket.Put()), S_OK);
    raw = socket.Get();
    opened = socket->Open(port, "lo", sink.Get());
  });
  // Binding to an interface can need a privilege; lacking it is a limit of the machine, so the
  // test is skipped.
  if (opened == MakeStatus(0x80070000u | EPERM)) {
    close(holder);
    GTEST_SKIP() << "binding to an interface is not permitted here";
  }
  ASSERT_EQ(opened, S_OK);
  // Qualified, because the local variable socket hides the function.
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  // A guard against waiting forever should the datagram go elsewhere, not a measure.
  ASSERT_EQ(received.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the datagram did not reach the socket bound to lo";
  EXPECT_EQ(received.get(), "x");
  char byte;
  // The datagram has arrived by now, so an empty queue on the holder shows that only the socket
  // bound to lo got it.
  EXPECT_EQ(recv(holder, &byte, 1, MSG_DONTWAIT), -1) << "the datagram went to the holder";
  close(sender);
  close(holder);
  loop_.Call([&] {
    socket->Close();
    socket = nullptr;
  });
}

// Each case pairs a bad port or interface with the errno expected inside the returned status, and
// a failed open must leave LocalPort at 0.
TEST_F(NetworkTest, UdpSocketOpenFailuresCarryTheErrorNumber) {
  uint16_t held = 0;
  const int holder = HoldPort(false, &held);
  ASSERT_GE(holder, 0);
  struct {
    const char* name;
    uint16_t port;
    const char* interface_name;
    int error;
  } cases[] = {
      {"a port held without reuse", held, "lo", EADDRINUSE},
      {"no such interface", 0, "nosuch0", ENODEV},
      {"a name too long for an interface", 0, "a-name-longer-than-ifnamsiz", ENODEV},
  };
  loop_.Call([&] {
    auto network = MakeCounted<NetworkService>(loop_.loop());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ComPtr<HostUdpSocket> socket;
      ASSERT_EQ(network->CreateUdpSocket(socket.Put()), S_OK);
      // A null socket pointer works here: the recorder reads it only on a datagram, and these
      // opens are expected to fail.
      auto sink = MakeCounted<SocketRecorder>(nullptr);
      const HResult opened = socket->Open(c.port, c.interface_name, sink.Get());
      if (opened == MakeStatus(0x80070000u | EPERM)) continue;  // no binding to interfaces here
      EXPECT_EQ(opened, MakeStatus(0x80070000u | static_cast<uint32_t>(c.error)));
      EXPECT_EQ(socket->LocalPort(), 0);
    }
  });
  close(holder);
}

TEST_F(NetworkTest, AdapterListReportsLoopbackWithItsNetwork) {
  loop_.Call([&] {
    auto adapters = MakeCounted<AdapterList>(loop_.loop(), 100);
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
      // Splits at the first equals sign only: "uevent=DEVTYPE=wlan" makes a file uevent holding
      // DEVTYPE=wlan, while "device" makes a folder.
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

// Each row lists the sysfs entries, the interface flags and the answers expected. Comparing rows
// shows what decides: eth0 and vethab12 differ in sysfs by the device entry alone, yet one is
// wired and the other a virtual link, while br1 has a device and still counts as virtual because
// of its bridge folder.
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
    // The row "missing" gets no folder at all, and must then come out as kAdapterTypeOther and a
    // virtual link.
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

// Adapters as the kernel might list them, written "name:flags" with the flags u (up with an
// address), v (a virtual link) and d (carries the default route).
AdapterList::Adapters Listed(const std::vector<std::string>& adapters) {
  AdapterList::Adapters listed;
  for (const std::string& text : adapters) {
    auto adapter = std::make_unique<AdapterList::Adapter>();
    // "tun0:uvd" gives tun0, up, virtual and holding the default route; "eth0" has no colon, so it
    // is a wired adapter without an address.
    const size_t colon = text.find(':');
    const std::string flags = colon == std::string::npos ? "" : text.substr(colon + 1);
    adapter->name = text.substr(0, colon);
    adapter->virtual_link = flags.find('v') != std::string::npos;
    adapter->default_route = flags.find('d') != std::string::npos;
    adapter->type = adapter->virtual_link ? kAdapterTypeOther : kAdapterTypeWired;
    if (flags.find('u') != std::string::npos) {
      adapter->state = kAdapterStateUp;
      adapter->has_ipv4 = true;
      // Position plus one gives each adapter that is up its own nonzero address: in {"docker0:uv",
      // "eth0:ud"} docker0 gets 1 and eth0 gets 2. Lists that are to be compared must therefore
      // keep their shared adapters in the same places.
      adapter->ipv4 = static_cast<uint32_t>(listed.size() + 1);
      adapter->mask = 0x00FFFFFFu;
    }
    listed.push_back(std::move(adapter));
  }
  return listed;
}

std::vector<std::string> Names(const AdapterList::Adapters& adapters) {
  std::vector<std::string> names;
  for (const auto& adapter : adapters) names.push_back(adapter->name);
  return names;
}

// Expected order: physical adapters, then virtual links, each group in kernel order. An entry
// named offline goes between them when no physical adapter is up and no virtual link that is up
// carries the default route. In "kernel order kept", wlan0, veth1, eth0, veth0 becomes wlan0,
// eth0, veth1, veth0.
TEST(AdapterArrangeTest, PhysicalFirstThenOfflineWhereItStandsInThenVirtualLinks) {
  struct {
    const char* name;
    std::vector<std::string> kernel;
    std::vector<std::string> listed;
  } cases[] = {
      {"a bridge before the wired adapter", {"docker0:uv", "eth0:ud"}, {"eth0", "docker0"}},
      {"no default route, a physical adapter up", {"br0:uv", "eth0:u"}, {"eth0", "br0"}},
      {"only a bridge up", {"eth0", "docker0:uv"}, {"eth0", "offline", "docker0"}},
      {"a virtual link that carries the default route",
       {"eth0", "tun0:uvd", "br0:uv"},
       {"eth0", "tun0", "br0"}},
      {"a default route on a link that is down",
       {"eth0", "veth0:vd"},
       {"eth0", "offline", "veth0"}},
      {"kernel order kept",
       {"wlan0:u", "veth1:uv", "eth0:ud", "veth0:uv"},
       {"wlan0", "eth0", "veth1", "veth0"}},
      {"nothing at all", {}, {"offline"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdapterList::Adapters adapters = Listed(c.kernel);
    AdapterList::Arrange(&adapters);
    EXPECT_EQ(Names(adapters), c.listed);
  }
}

// Two summaries are compared to tell whether a change counts. Virtual links that come or go
// without the default route must leave the summary equal; a moved default route or a physical
// adapter coming up must alter it.
TEST(AdapterArrangeTest, OnlyVirtualLinksWithoutTheDefaultRouteChangeNothing) {
  struct {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool changed;
  } cases[] = {
      {"a bridge comes", {"eth0:ud"}, {"eth0:ud", "docker0:uv"}, false},
      {"a veth goes", {"eth0:ud", "veth3:uv"}, {"eth0:ud"}, false},
      {"a bridge comes while offline", {"eth0"}, {"eth0", "docker0:uv"}, false},
      {"the default route moves", {"eth0:ud", "wlan0:u"}, {"eth0:u", "wlan0:ud"}, true},
      {"a VPN takes the default route", {"eth0:ud"}, {"eth0:u", "tun0:uvd"}, true},
      {"a physical adapter comes up", {"eth0:ud", "eth1"}, {"eth0:ud", "eth1:u"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdapterList::Adapters before = Listed(c.before);
    AdapterList::Adapters after = Listed(c.after);
    // For "a bridge comes while offline", the second list is arranged to eth0, offline, docker0,
    // and its summary must still equal that of the list that held eth0 alone.
    AdapterList::Arrange(&before);
    AdapterList::Arrange(&after);
    EXPECT_EQ(AdapterList::Summary(before) != AdapterList::Summary(after), c.changed);
  }
}

// Feeds the parser text laid out like the kernel's route table. The default routes have zero for
// both destination and mask; among those that are usable the lowest metric wins, so 100 beats 600
// whatever the order, and the earlier row wins a tie. With nothing suitable the answer is an empty
// string.
TEST(DefaultRouteTest, LowestMetricDefaultRouteThatIsUp) {
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // Takes only the columns that vary between rows. Of the flags, 0003 has the lowest bit set and
  // is accepted, 0002 lacks it and counts as down, while 0201 has it and is still refused as
  // unreachable.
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
  // A file that cannot be read gives the same answer as a table without a default route.
  EXPECT_EQ(ReadDefaultRouteInterface("/nonexistent/route"), "");
}

}  // namespace
}  // namespace signpost
