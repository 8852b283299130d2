/*
 * Checks the address helpers against the fake host and network. The reading cases feed texts
 * through FakeAddress and compare the parsed number; the creation cases read text and port back
 * from the new objects. The failure case makes the network or the factory refuse, and checks both
 * the status passed on and what the address still holds afterwards.
 */
#include "discovery/socket_address.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host_classes.h"
#include "host/testing/fake_address.h"
#include "host/testing/fake_host.h"
#include "host/testing/fake_network.h"

namespace signpost {
namespace {

// An address of another family.
class OtherFamilyAddress final : public Component<OtherFamilyAddress, HostAddress>,
                                 private TrackedObject {
 public:
  OtherFamilyAddress() : TrackedObject("OtherFamilyAddress") {}
  uint32_t Family() override { return 23; }
  HResult Ipv4(uint32_t*) override { return E_FAIL; }
  HResult SetIpv4(uint32_t) override { return E_FAIL; }
  HResult IsBroadcast() override { return E_FAIL; }
  HResult AddressValue(HostValue**) override { return E_FAIL; }
  HResult SetAddress(HostValue*) override { return E_FAIL; }
  // A readable port, so that E_FAIL from ReadPort can only come from its family check.
  uint16_t Port() override { return 67; }
  HResult SetPort(uint16_t) override { return E_FAIL; }

 private:
  ~OtherFamilyAddress() override = default;
};

std::string TextOf(HostAddress* address) {
  ComPtr<HostValue> text;
  // The marker makes a failed read show up as a plain text mismatch.
  if (Failed(address->AddressValue(text.Put()))) return "(none)";
  return text->Text();
}

class SocketAddressTest : public ::testing::Test {
 protected:
  FakeHost host_;
  ComPtr<FakeNetwork> network_ = MakeCounted<FakeNetwork>();
};

// The table covers the parser's edges: "010" is read as decimal ten, not octal, "1000" has a digit
// too many, 256 is out of range, and a trailing blank or a fifth part counts as text after the
// address.
TEST_F(SocketAddressTest, ReadIpv4AddressTakesFourDecimalNumbers) {
  struct {
    const char* text;
    HResult code;
    uint32_t value;
  } cases[] = {
      {"10.0.0.5", S_OK, 0x0A000005u},
      {"255.255.255.255", S_OK, 0xFFFFFFFFu},
      {"0.0.0.0", S_OK, 0},
      {"010.1.2.3", S_OK, 0x0A010203u},
      {"10.0.0", E_FAIL, 0},
      {"10.0.0.256", E_FAIL, 0},
      {"10.0.0.5.6", E_FAIL, 0},
      {"10.0.0.5 ", E_FAIL, 0},
      {"10..0.5", E_FAIL, 0},
      {"1000.0.0.5", E_FAIL, 0},
      {"0x0a.0.0.5", E_FAIL, 0},
      {"", E_FAIL, 0},
      {"wpad", E_FAIL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 0;
    // The temporary address lives until the whole expression ends, so the raw pointer stays valid
    // during the call.
    EXPECT_EQ(ReadIpv4Address(FakeAddress::FromText(c.text).Get(), &value), c.code);
    if (c.code == S_OK) {
      EXPECT_EQ(value, c.value);
    }
  }
  ComPtr<HostAddress> other = MakeCounted<OtherFamilyAddress>();
  uint32_t value = 0;
  uint16_t port = 0;
  EXPECT_EQ(ReadIpv4Address(other.Get(), &value), E_FAIL);
  EXPECT_EQ(ReadIpv4Address(nullptr, &value), E_FAIL);
  EXPECT_EQ(ReadPort(other.Get(), &port), E_FAIL);
  EXPECT_EQ(ReadPort(nullptr, &port), E_FAIL);
  ComPtr<FakeAddress> address = FakeAddress::FromText("10.0.0.5");
  ASSERT_EQ(address->SetPort(67), S_OK);
  EXPECT_EQ(ReadPort(address.Get(), &port), S_OK);
  EXPECT_EQ(port, 67);
}

TEST_F(SocketAddressTest, CreatedAddressesCarryTheirAddressAndPort) {
  ComPtr<HostAddress> server;
  ASSERT_EQ(CreateIpv4Address(network_.Get(), &host_.factory(), 0x0A000005u, 67, &server), S_OK);
  EXPECT_EQ(TextOf(server.Get()), "10.0.0.5");
  EXPECT_EQ(server->Port(), 67);

  ComPtr<HostAddress> broadcast;
  ASSERT_EQ(CreateHostAddress(network_.Get(), &host_.factory(), kAddressKindBroadcast, nullptr, 67,
                              &broadcast),
            S_OK);
  EXPECT_EQ(TextOf(broadcast.Get()), "255.255.255.255");
  EXPECT_EQ(broadcast->Port(), 67);

  ComPtr<HostAddress> named;
  ASSERT_EQ(CreateHostAddress(network_.Get(), &host_.factory(), kAddressKindIpv4, "192.0.2.7", 8080,
                              &named),
            S_OK);
  EXPECT_EQ(TextOf(named.Get()), "192.0.2.7");
  EXPECT_EQ(named->Port(), 8080);
}

// The steps share one address object, so each expectation on its text or port also depends on the
// calls before it.
TEST_F(SocketAddressTest, FailuresComeFromTheCreationOrTheValue) {
  ComPtr<HostAddress> out;
  network_->FailAddresses(E_OUTOFMEMORY);
  EXPECT_EQ(CreateIpv4Address(network_.Get(), &host_.factory(), 1, 67, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // The missing network is noticed before any creation, hence E_FAIL and not the E_OUTOFMEMORY
  // still set on the fake.
  EXPECT_EQ(CreateHostAddress(nullptr, &host_.factory(), kAddressKindIpv4, nullptr, 67, &out),
            E_FAIL);
  network_->FailAddresses(S_OK);

  ComPtr<FakeAddress> address = FakeAddress::FromText("10.0.0.1");
  EXPECT_EQ(SetAddressText(address.Get(), &host_.factory(), "no address", 67), E_FAIL);
  EXPECT_EQ(address->Port(), 0) << "the port is set only after the address";
  host_.factory().Fail(kClassHostValue, E_OUTOFMEMORY);
  EXPECT_EQ(SetAddressText(address.Get(), &host_.factory(), "10.0.0.9", 67), E_OUTOFMEMORY);
  EXPECT_EQ(TextOf(address.Get()), "10.0.0.1");
  host_.factory().Allow(kClassHostValue);
  const uint8_t bytes[4] = {10, 0, 0, 9};
  // 0x4300 is port 67 (0x0043) in network order as a little-endian machine holds it.
  EXPECT_EQ(SetAddressBytes(address.Get(), &host_.factory(), 2, bytes, 0x4300), S_OK);
  EXPECT_EQ(TextOf(address.Get()), "10.0.0.9");
  EXPECT_EQ(address->Port(), 67);
  // An unknown family already fails when the text is formatted, before the factory or the address
  // is used.
  EXPECT_EQ(SetAddressBytes(address.Get(), &host_.factory(), 99, bytes, 0x4300), E_FAIL);
}

}  // namespace
}  // namespace signpost
