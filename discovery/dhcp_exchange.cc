// The DHCP exchange of the discovery chain: a DHCPINFORM asking for option 252, sent from
// port 68 to the servers' port 67, retransmitted on a doubling interval, and the first reply
// that carries its transaction id.

#include "discovery/dhcp_exchange.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "discovery/dhcp_adapter.h"
#include "discovery/dhcp_inform.h"
#include "discovery/discovery_url.h"
#include "discovery/socket_address.h"
#include "host/host_classes.h"
#include "platform/hardware_address.h"
#include "support/address_text.h"

namespace signpost {
namespace {

// The jitter's constants: rand()'s range, the spread and the offset, in milliseconds.
constexpr double kJitterRange = RAND_MAX;
constexpr double kJitterSpread = 2000.0;
constexpr double kJitterOffset = 1000.0;

// A host status for the log: the error text when it carries an error number (0x8007 in the
// high word, HostUdpSocket::Open), else the code.
std::string DescribeStatus(HResult status) {
  // Unsigned, so that masking and comparing the high word work on the plain bits of the status.
  const uint32_t bits = static_cast<uint32_t>(status);
  char text[128];
  // 0x80070062, for example, has 0x62 = 98 in its low word and prints as the system's text for
  // error 98. 0x80070000 carries no error number and prints as a code.
  if ((bits & 0xFFFF0000u) == 0x80070000u && (bits & 0xFFFFu) != 0) {
    // This needs the GNU strerror_r, which returns a pointer to the text and need not use the
    // buffer. The POSIX form returns an int and would not compile here.
    return strerror_r(static_cast<int>(bits & 0xFFFFu), text, sizeof text);
  }
  std::snprintf(text, sizeof text, "0x%08x", bits);
  return text;
}

}  // namespace

int32_t RetransmissionJitter(int random_value) {
  if (random_value < 0) random_value = 0;
  if (random_value > RAND_MAX) random_value = RAND_MAX;
  // Divides in floating point, since kJitterRange is a double, and the cast cuts toward zero. 0
  // gives 0 * 2000 - 1000 = -1000, RAND_MAX gives 1 * 2000 - 1000 = 1000, and RAND_MAX / 2 lands a
  // hair below zero and becomes 0.
  return static_cast<int32_t>(random_value / kJitterRange * kJitterSpread - kJitterOffset);
}

DhcpExchange::DhcpExchange(const DiscoveryAgentParts& parts, const DiscoveryLog& log)
    : parts_(parts), log_(log) {}

StageOutcome DhcpExchange::Open(Host host) {
  assert(!socket_ && "an exchange opens once until it is abandoned");
  host_ = std::move(host);
  // Comes before OpenSocket because it sets adapter_name_, the adapter that the socket is bound
  // to.
  if (!FillRequest()) return GiveUp("no adapter with an address to ask for");
  HResult hr = OpenSocket();
  if (Failed(hr)) {
    log_.Write("discovery: DHCP socket on port %u could not be opened on %s (%s); going on to DNS",
               kDhcpClientPort, adapter_name_.c_str(), DescribeStatus(hr).c_str());
    // No reason is passed, as the line above has already logged one.
    return GiveUp(nullptr);
  }
  // Every later secs value is counted from this moment. Without a clock both readings are 0 and
  // secs stays 0.
  start_time_ = parts_.clock ? parts_.clock() : 0;
  retry_count_ = 0;
  interval_ = kFirstIntervalSeconds;
  if (!request_.BuildMessage()) return EndAfterFailure();
  return SendRequest();
}

HResult DhcpExchange::OpenSocket() {
  HResult hr = host_.network->CreateUdpSocket(socket_.Put());
  // A host that reports success but hands out no socket counts as a failure, so the code below may
  // rely on the pointer.
  if (Succeeded(hr) && !socket_) hr = E_FAIL;
  // Bound to the adapter: the request leaves on the adapter whose addresses it carries, and
  // the server's answer to that adapter reaches this socket even where the system's DHCP
  // client holds the port too.
  if (Succeeded(hr)) hr = socket_->Open(kDhcpClientPort, adapter_name_.c_str(), host_.socket_sink);
  // Keeps the rule that a non-null socket_ has been opened; holds_socket() and the assertion in
  // Open depend on it.
  if (Failed(hr)) socket_ = nullptr;
  return hr;
}

// A DHCPINFORM for the adapter that the resolver's network identity uses.
bool DhcpExchange::FillRequest() {
  ComPtr<HostAdapterList> adapters = QueryAs<HostAdapterList>(host_.root);
  DhcpAdapter adapter;
  if (!ChooseDhcpAdapter(adapters.Get(), &adapter)) return false;
  adapter_name_ = adapter.name;
  uint8_t hardware[kHardwareAddressSize] = {};
  const bool known =
      parts_.hardware_address && parts_.hardware_address(adapter.name.c_str(), hardware);
  // The first draw fills the high half: 0x0102 and then 0x0304 give the id 0x01020304. Without a
  // random source the id is 0.
  const int random = parts_.random ? parts_.random() : 0;
  const int more = parts_.random ? parts_.random() : 0;
  // rand() gives 31 bits at most; two draws fill the 32-bit transaction id.
  const uint32_t xid = (static_cast<uint32_t>(random) << 16) ^ static_cast<uint32_t>(more);
  return FillInformRequest(&request_, xid, adapter.address, known ? hardware : nullptr);
}

StageOutcome DhcpExchange::SendRequest() {
  assert(socket_ && "requests go out only while the exchange runs");
  ComPtr<HostValue> datagram;
  HResult hr = host_.factory->Create(kClassHostValue, datagram.PutVoid());
  if (Succeeded(hr) && !datagram) hr = E_FAIL;
  if (Failed(hr)) return EndAfterFailure();
  (void)datagram->AppendBytes(reinterpret_cast<const char*>(request_.wire()),
                              static_cast<uint32_t>(request_.wire_length()));
  ComPtr<HostAddress> broadcast;
  // A server learned in an earlier opening is asked directly. Otherwise the socket must be allowed
  // to broadcast before the send, and `broadcast` keeps the address alive while the raw pointer is
  // in use.
  HostAddress* destination = server_address_.Get();
  if (!destination) {
    hr = socket_->SetOption(kSocketOptionBroadcast, 1);
    if (Succeeded(hr)) {
      hr = CreateHostAddress(host_.network.Get(), host_.factory.Get(), kAddressKindBroadcast,
                             nullptr, kDhcpServerPort, &broadcast);
    }
    if (Failed(hr)) return EndAfterFailure();
    destination = broadcast.Get();
  }
  (void)socket_->Send(datagram.Get(), destination);
  log_.Write("discovery: DHCPINFORM sent on %s to %s (xid 0x%08x, secs %u)", adapter_name_.c_str(),
             server_address_ ? FormatDottedQuad(HostToNet32(server_ipv4_)) : "255.255.255.255",
             request_.header().xid, request_.header().secs);
  // Intervals of 1, 2 and 4 seconds give waits of 0 to 2000, 1000 to 3000 and 3000 to 5000 ms. The
  // check for a negative wait below keeps the unsigned cast from turning one into a huge delay.
  const int32_t wait = interval_ * 1000 + RetransmissionJitter(parts_.random ? parts_.random() : 0);
  timer_id_ = host_.timer->Arm(host_.timer_sink, wait < 0 ? 0u : static_cast<uint32_t>(wait));
  // Without a timer nothing would end an exchange that gets no reply.
  if (timer_id_ == 0) return GiveUp("no retransmission timer");
  return StageOutcome::Waiting();
}

StageOutcome DhcpExchange::OnTimerExpired() {
  assert(timer_id_ == 0 && "the agent clears the id of the timer that fired");
  // The count goes up first, so expiries 1 and 2 send again and expiry 3 gives up. With the
  // request from Open that makes three transmissions.
  if (++retry_count_ >= kRetransmissionExpiries) return GiveUp("no DHCP reply");
  interval_ *= 2;
  const int64_t now = parts_.clock ? parts_.clock() : 0;
  // The message has to be rebuilt after this, since the wire bytes still carry the old secs. The
  // xid stays the same, so a late reply to an earlier transmission still matches.
  request_.header().secs = static_cast<uint16_t>(now - start_time_);
  if (!request_.BuildMessage()) return EndAfterFailure();
  return SendRequest();
}

StageOutcome DhcpExchange::OnSocketFailed() { return GiveUp("the socket failed"); }

HResult DhcpExchange::Receive(ComPtr<HostValue>* datagram, uint32_t* source_address,
                              uint16_t* source_port) {
  // A reference of its own keeps the socket object alive until Receive returns, even if socket_ is
  // cleared meanwhile.
  ComPtr<HostUdpSocket> socket = socket_;
  if (!socket) return E_FAIL;
  ComPtr<HostAddress> source;
  HResult hr = socket->Receive(datagram->Put(), source.Put());
  if (Failed(hr)) return hr;
  // Read into locals first, so the caller's address and port are written only when both could be
  // read.
  uint32_t address = 0;
  uint16_t port = 0;
  hr = ReadIpv4Address(source.Get(), &address);
  if (Failed(hr)) return hr;
  hr = ReadPort(source.Get(), &port);
  if (Failed(hr)) return hr;
  *source_address = HostToNet32(address);
  *source_port = HostToNet16(port);
  return S_OK;
}

StageOutcome DhcpExchange::OnDatagram(HostValue* data, uint32_t source_address) {
  // Anything that is empty, does not parse or carries another xid is dropped by answering Waiting.
  // The armed timer is left alone and the exchange goes on as if nothing had come.
  const int32_t length = data->Length();
  const char* bytes = data->Text();
  DhcpMessage reply;
  if (length <= 0 || !bytes ||
      !reply.ParseMessage(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length)) ||
      reply.header().xid != request_.header().xid) {
    return StageOutcome::Waiting();
  }
  std::optional<std::string> url;
  switch (ReadReply(reply, source_address, &url)) {
    case ReplyOutcome::kUrl:
      // Only the socket is closed here. The retransmission timer stays armed, because Abandon is
      // the one place that cancels it.
      CloseSocket();
      return StageOutcome::Found(std::move(*url), DiscoveryState::DhcpFound);
    case ReplyOutcome::kNoUrl:
      return GiveUp("no usable option 252");
    case ReplyOutcome::kEnded:
      break;
  }
  return EndAfterFailure();
}

// Learns the server from the reply and takes the URL of option 252. A failing host call
// ends the exchange (kEnded).
DhcpExchange::ReplyOutcome DhcpExchange::ReadReply(const DhcpMessage& reply,
                                                   uint32_t source_address,
                                                   std::optional<std::string>* url) {
  url->reset();
  // The first server learned is kept for later openings too; a later reply with another siaddr
  // does not replace it. A siaddr of 0 teaches nothing, so the next opening broadcasts again.
  if (server_ipv4_ == 0) server_ipv4_ = NetToHost32(reply.header().siaddr);
  if (server_ipv4_ != 0) {
    // Cleared first, so that a failed creation leaves no address of an earlier reply behind.
    server_address_ = nullptr;
    HResult hr = CreateIpv4Address(host_.network.Get(), host_.factory.Get(), server_ipv4_,
                                   kDhcpServerPort, &server_address_);
    // From here on requests go to one server. A failure of this step or of the address ends the
    // exchange even if the reply carries a usable URL.
    if (Succeeded(hr)) hr = socket_->SetOption(kSocketOptionBroadcast, 0);
    if (Failed(hr)) return ReplyOutcome::kEnded;
  }
  const uint8_t* option = reply.FindOption(kProxyDiscoveryOption);
  if (!option) {
    log_.Write("discovery: DHCP reply from %s has no option 252", FormatDottedQuad(source_address));
    return ReplyOutcome::kNoUrl;
  }
  *url = DiscoveryUrlFromOption(option);
  if (!*url) {
    log_.Write(
        "discovery: DHCP reply from %s has an option 252 that is not a plain http or https URL",
        FormatDottedQuad(source_address));
    return ReplyOutcome::kNoUrl;
  }
  log_.Write("discovery: DHCP reply from %s names a URL", FormatDottedQuad(source_address));
  return ReplyOutcome::kUrl;
}

StageOutcome DhcpExchange::GiveUp(const char* why) {
  if (why) log_.Write("discovery: DHCP gave no URL (%s)", why);
  CloseSocket();
  return StageOutcome::NothingFound(DiscoveryState::DhcpFailed);
}

// Unlike GiveUp, this logs nothing and its outcome does not carry the state DhcpFailed.
StageOutcome DhcpExchange::EndAfterFailure() {
  CloseSocket();
  return StageOutcome::NothingFound();
}

void DhcpExchange::CloseSocket() {
  // Moved out before Close, so socket_ is already empty while the host closes the socket, and a
  // second CloseSocket does nothing.
  ComPtr<HostUdpSocket> socket = std::move(socket_);
  if (socket) (void)socket->Close();
}

void DhcpExchange::Abandon() {
  CloseSocket();
  // The id is cleared below whatever Cancel answers, so a later Abandon does not cancel the same
  // timer twice.
  if (timer_id_ != 0 && host_.timer) (void)host_.timer->Cancel(timer_id_);
  timer_id_ = 0;
}

void DhcpExchange::Release() {
  // Has to come first: cancelling the timer needs host_.timer, which the last line drops.
  Abandon();
  server_address_ = nullptr;
  host_ = Host();
}

}  // namespace signpost
