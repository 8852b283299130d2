// The DHCP exchange of the discovery agent: a DHCPINFORM asking for option 252, sent from
// port 68 to the servers' port 67, retransmitted on a doubling interval, and the first reply
// that carries its transaction id.

#include "discovery/dhcp_exchange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "discovery/dhcp_adapter.h"
#include "discovery/dhcp_inform.h"
#include "discovery/discovery_agent.h"
#include "discovery/discovery_url.h"
#include "discovery/socket_address.h"
#include "host/host_classes.h"
#include "platform/hardware_address.h"
#include "platform/machine_dns_name.h"
#include "support/address_text.h"
#include "support/bounded_text.h"

namespace signpost {
namespace {

// The jitter's constants: rand()'s range, the spread and the offset, in milliseconds.
constexpr double kJitterRange = RAND_MAX;
constexpr double kJitterSpread = 2000.0;
constexpr double kJitterOffset = 1000.0;

// A host status for the log: the error text when it carries an error number (0x8007 in the
// high word, HostUdpSocket::Open), else the code.
std::string DescribeStatus(HResult status) {
  const uint32_t bits = static_cast<uint32_t>(status);
  char text[128];
  if ((bits & 0xFFFF0000u) == 0x80070000u && (bits & 0xFFFFu) != 0) {
    return strerror_r(static_cast<int>(bits & 0xFFFFu), text, sizeof text);
  }
  std::snprintf(text, sizeof text, "0x%08x", bits);
  return text;
}

}  // namespace

int32_t RetransmissionJitter(int random_value) {
  if (random_value < 0) random_value = 0;
  if (random_value > RAND_MAX) random_value = RAND_MAX;
  return static_cast<int32_t>(random_value / kJitterRange * kJitterSpread - kJitterOffset);
}

// The exchange's opening: the machine name for the DNS candidates that may follow, the
// socket, the request, the clock, then the first transmission. An exchange that cannot
// open fails at once and the DNS candidates begin.
void DiscoveryAgent::OpenDhcpExchange() {
  FillMachineName();
  state_ = DiscoveryState::DhcpExchange;
  if (!FillRequest()) return GiveUpExchange("no adapter with an address to ask for");
  HResult hr = OpenSocket();
  if (Failed(hr)) {
    Log("discovery: DHCP socket on port %u could not be opened on %s (%s); going on to DNS",
        kDhcpClientPort, adapter_name_.c_str(), DescribeStatus(hr).c_str());
    return GiveUpExchange(nullptr);
  }
  start_time_ = parts_.clock ? parts_.clock() : 0;
  retry_count_ = 0;
  interval_ = kFirstIntervalSeconds;
  if (!request_.BuildMessage()) return EndDhcpExchange(E_OUTOFMEMORY);
  SendRequest();
}

void DiscoveryAgent::FillMachineName() {
  std::string name = parts_.machine_name ? parts_.machine_name() : std::string();
  // A name cut to fit would yield candidates in someone else's domain.
  if (name.size() >= sizeof machine_name_) name.clear();
  BoundedCopy(machine_name_, name.c_str(), sizeof machine_name_);
  cursor_ = nullptr;
  Log("discovery: machine name \"%s\"", machine_name_);
}

HResult DiscoveryAgent::OpenSocket() {
  HResult hr = network_->CreateUdpSocket(socket_.Put());
  if (Succeeded(hr) && !socket_) hr = E_FAIL;
  // Bound to the adapter: the request leaves on the adapter whose addresses it carries, and
  // the server's answer to that adapter reaches this socket even where the system's DHCP
  // client holds the port too.
  if (Succeeded(hr)) {
    hr = socket_->Open(kDhcpClientPort, adapter_name_.c_str(), static_cast<SocketEventSink*>(this));
  }
  if (Failed(hr)) socket_ = nullptr;
  return hr;
}

// A DHCPINFORM for the adapter that the resolver's network identity uses.
bool DiscoveryAgent::FillRequest() {
  HostRoot* root = owner_ ? owner_->DiscoveryHostRoot() : nullptr;
  ComPtr<HostAdapterList> adapters = QueryAs<HostAdapterList>(root);
  DhcpAdapter adapter;
  if (!ChooseDhcpAdapter(adapters.Get(), &adapter)) return false;
  adapter_name_ = adapter.name;
  uint8_t hardware[kHardwareAddressSize] = {};
  const bool known =
      parts_.hardware_address && parts_.hardware_address(adapter.name.c_str(), hardware);
  const int random = parts_.random ? parts_.random() : 0;
  const int more = parts_.random ? parts_.random() : 0;
  // rand() gives 31 bits at most; two draws fill the 32-bit transaction id.
  const uint32_t xid = (static_cast<uint32_t>(random) << 16) ^ static_cast<uint32_t>(more);
  return FillInformRequest(&request_, xid, adapter.address, known ? hardware : nullptr);
}

void DiscoveryAgent::SendRequest() {
  ComPtr<HostValue> datagram;
  HResult hr = factory_->Create(kClassHostValue, datagram.PutVoid());
  if (Succeeded(hr) && !datagram) hr = E_FAIL;
  if (Failed(hr)) return EndDhcpExchange(hr);
  (void)datagram->AppendBytes(reinterpret_cast<const char*>(request_.wire()),
                              static_cast<uint32_t>(request_.wire_length()));
  ComPtr<HostAddress> broadcast;
  HostAddress* destination = server_address_.Get();
  if (!destination) {
    hr = socket_->SetOption(kSocketOptionBroadcast, 1);
    if (Succeeded(hr)) {
      hr = CreateHostAddress(network_.Get(), factory_.Get(), kAddressKindBroadcast, nullptr,
                             kDhcpServerPort, &broadcast);
    }
    if (Failed(hr)) return EndDhcpExchange(hr);
    destination = broadcast.Get();
  }
  (void)socket_->Send(datagram.Get(), destination);
  Log("discovery: DHCPINFORM sent on %s to %s (xid 0x%08x, secs %u)", adapter_name_.c_str(),
      server_address_ ? FormatDottedQuad(HostToNet32(server_ipv4_)) : "255.255.255.255",
      request_.header().xid, request_.header().secs);
  const int32_t wait = interval_ * 1000 + RetransmissionJitter(parts_.random ? parts_.random() : 0);
  timer_id_ =
      timer_->Arm(static_cast<HostCallback*>(this), wait < 0 ? 0u : static_cast<uint32_t>(wait));
  // Without a timer nothing would end an exchange that gets no reply.
  if (timer_id_ == 0) GiveUpExchange("no retransmission timer");
}

HResult DiscoveryAgent::Invoke() {
  ComPtr<DiscoveryAgent> self(this);
  timer_id_ = 0;
  if (!owner_ || state_ != DiscoveryState::DhcpExchange) return S_OK;
  if (++retry_count_ >= kRetransmissionExpiries) {
    GiveUpExchange("no DHCP reply");
    return S_OK;
  }
  interval_ *= 2;
  const int64_t now = parts_.clock ? parts_.clock() : 0;
  request_.header().secs = static_cast<uint16_t>(now - start_time_);
  if (!request_.BuildMessage()) {
    EndDhcpExchange(E_OUTOFMEMORY);
    return S_OK;
  }
  SendRequest();
  return S_OK;
}

// The exchange ended without a URL: on to the DNS candidates. A null `why` has been told.
void DiscoveryAgent::GiveUpExchange(const char* why) {
  if (why) Log("discovery: DHCP gave no URL (%s)", why);
  state_ = DiscoveryState::DhcpFailed;
  EndDhcpExchange(E_FAIL);
}

HResult DiscoveryAgent::OnSocketEvent(uint32_t event, uintptr_t /*parameter*/) {
  ComPtr<DiscoveryAgent> self(this);
  if (event == kSocketEventFailed) {
    if (owner_ && state_ == DiscoveryState::DhcpExchange) GiveUpExchange("the socket failed");
    return S_OK;
  }
  if (event != kSocketEventDatagram) return S_OK;
  ComPtr<HostUdpSocket> socket = socket_;
  if (!socket) return E_FAIL;
  ComPtr<HostValue> datagram;
  ComPtr<HostAddress> source;
  HResult hr = socket->Receive(datagram.Put(), source.Put());
  if (Failed(hr)) return hr;
  uint32_t address = 0;
  uint16_t port = 0;
  hr = ReadIpv4Address(source.Get(), &address);
  if (Failed(hr)) return hr;
  hr = ReadPort(source.Get(), &port);
  if (Failed(hr)) return hr;
  return static_cast<SocketEventSink*>(this)->OnDatagram(S_OK, datagram.Get(), HostToNet32(address),
                                                         HostToNet16(port));
}

HResult DiscoveryAgent::OnDatagram(HResult status, HostValue* data, uint32_t source_address,
                                   uint16_t /*source_port*/) {
  ComPtr<DiscoveryAgent> self(this);
  // The exchange takes one reply; a datagram handed in after it ended changes nothing.
  if (!owner_ || state_ != DiscoveryState::DhcpExchange || Failed(status) || !data) return S_OK;
  const int32_t length = data->Length();
  const char* bytes = data->Text();
  DhcpMessage reply;
  if (length <= 0 || !bytes ||
      !reply.ParseMessage(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length)) ||
      reply.header().xid != request_.header().xid) {
    return S_OK;
  }
  std::optional<std::string> url;
  switch (ReadReply(reply, source_address, &url)) {
    case ReplyOutcome::kUrl:
      CloseSocket();
      url_ = std::move(url);
      state_ = DiscoveryState::DhcpFound;
      EndDhcpExchange(S_OK);
      break;
    case ReplyOutcome::kNoUrl:
      GiveUpExchange("no usable option 252");
      break;
    case ReplyOutcome::kEnded:
      break;
  }
  return S_OK;
}

// Learns the server from the reply and takes the URL of option 252. A failing host call
// ends the exchange here (kEnded).
DiscoveryAgent::ReplyOutcome DiscoveryAgent::ReadReply(const DhcpMessage& reply,
                                                       uint32_t source_address,
                                                       std::optional<std::string>* url) {
  url->reset();
  if (server_ipv4_ == 0) server_ipv4_ = NetToHost32(reply.header().siaddr);
  if (server_ipv4_ != 0) {
    server_address_ = nullptr;
    HResult hr = CreateIpv4Address(network_.Get(), factory_.Get(), server_ipv4_, kDhcpServerPort,
                                   &server_address_);
    if (Succeeded(hr)) hr = socket_->SetOption(kSocketOptionBroadcast, 0);
    if (Failed(hr)) {
      EndDhcpExchange(hr);
      return ReplyOutcome::kEnded;
    }
  }
  const uint8_t* option = reply.FindOption(kProxyDiscoveryOption);
  if (!option) {
    Log("discovery: DHCP reply from %s has no option 252", FormatDottedQuad(source_address));
    return ReplyOutcome::kNoUrl;
  }
  *url = DiscoveryUrlFromOption(option);
  if (!*url) {
    Log("discovery: DHCP reply from %s has an option 252 that is not a plain http or https URL",
        FormatDottedQuad(source_address));
    return ReplyOutcome::kNoUrl;
  }
  Log("discovery: DHCP reply from %s names a URL", FormatDottedQuad(source_address));
  return ReplyOutcome::kUrl;
}

}  // namespace signpost
