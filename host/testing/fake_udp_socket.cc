/*
 * Simulates a UDP socket in memory. Open stores the sink; Deliver queues a datagram and notifies
 * that sink, which can collect it with Receive during the callback. Send copies each outgoing
 * datagram into a list for the test. Close drops the sink and the queue but keeps the recorded
 * port, interface, sends and counts readable.
 */
#include "host/testing/fake_udp_socket.h"

#include <utility>

#include "host/testing/fake_address.h"
#include "host/testing/fake_value.h"

namespace signpost {

HResult FakeUdpSocket::Open(uint16_t local_port, const char* interface_name,
                            SocketEventSink* sink) {
  // A forced failure returns before any state changes, so open_count() counts successful opens
  // only.
  if (Failed(open_failure_)) return open_failure_;
  if (open_ || !sink) return E_FAIL;
  open_ = true;
  ++open_count_;
  local_port_ = local_port;
  interface_ = interface_name ? interface_name : "";
  sink_ = ComPtr<SocketEventSink>(sink);
  return S_OK;
}

HResult FakeUdpSocket::Close() {
  ++close_count_;
  open_ = false;
  waiting_.clear();
  sink_ = nullptr;
  return S_OK;
}

HResult FakeUdpSocket::SetOption(uint32_t option, uint32_t on) {
  options_set_.emplace_back(option, on);
  if (Failed(option_failure_)) return option_failure_;
  if (!open_ || option != kSocketOptionBroadcast) return E_FAIL;
  broadcast_ = on != 0;
  return S_OK;
}

HResult FakeUdpSocket::Receive(HostValue** datagram, HostAddress** source) {
  if (!datagram || !source) return E_FAIL;
  *datagram = nullptr;
  *source = nullptr;
  if (waiting_.empty()) return E_FAIL;
  // Moved out first, since pop_front destroys the element.
  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  ComPtr<HostValue> value = MakeCounted<FakeValue>();
  (void)value->AppendBytes(next.bytes.data(), static_cast<uint32_t>(next.bytes.size()));
  ComPtr<FakeAddress> from = FakeAddress::FromText(next.source);
  (void)from->SetPort(next.port);
  *datagram = value.Detach();
  *source = from.Detach();
  return S_OK;
}

HResult FakeUdpSocket::Send(HostValue* datagram, HostAddress* destination) {
  if (!open_ || !datagram || !destination) return E_FAIL;
  FakeSentDatagram sent;
  // Copied by length, because a datagram may contain zero bytes.
  sent.bytes.assign(datagram->Text(), static_cast<size_t>(datagram->Length()));
  ComPtr<HostValue> text;
  // If the address gives no text, the send is still recorded, with an empty destination.
  if (Succeeded(destination->AddressValue(text.Put())) && text) sent.destination = text->Text();
  sent.port = destination->Port();
  sent.broadcast = broadcast_;
  sent_.push_back(std::move(sent));
  return S_OK;
}

HResult FakeUdpSocket::Deliver(const std::string& bytes, const std::string& source, uint16_t port) {
  if (!sink_) return E_FAIL;
  // Queued before the event, so that a Receive made inside the callback finds it.
  waiting_.push_back({bytes, source, port});
  return SendEvent(kSocketEventDatagram);
}

HResult FakeUdpSocket::SendEvent(uint32_t event) {
  // The sink may close this socket and drop its last reference during the call.
  ComPtr<FakeUdpSocket> self(this);
  // Close clears sink_, so this second reference keeps the sink alive until its call returns.
  ComPtr<SocketEventSink> sink = sink_;
  if (!sink) return E_FAIL;
  return sink->OnSocketEvent(event, 0);
}

}  // namespace signpost
