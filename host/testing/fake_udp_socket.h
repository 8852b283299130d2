#pragma once
// FakeUdpSocket: a HostUdpSocket whose sends the test reads and whose datagrams the test
// delivers. Nothing goes on a wire: Send records the bytes and the destination, Deliver
// queues a datagram and announces it to the sink with event 1, as a host does, and
// SignalFailure announces event 32.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/testing/tracked_object.h"

namespace signpost {

// One Send: the bytes, where they went, and whether broadcasting was on at the time.
struct FakeSentDatagram {
  std::string bytes;
  std::string destination;
  uint16_t port = 0;
  bool broadcast = false;
};

class FakeUdpSocket final : public Component<FakeUdpSocket, HostUdpSocket>, private TrackedObject {
 public:
  FakeUdpSocket() : TrackedObject("FakeUdpSocket") {}

  // Answers the failure set with FailOpen, E_FAIL for a second Open or a null sink.
  HResult Open(uint16_t local_port, const char* interface_name, SocketEventSink* sink) override;
  uint16_t LocalPort() override { return open_ ? local_port_ : 0; }
  // Drops the sink and any waiting datagram.
  HResult Close() override;
  // Only option 10 (broadcast), only while open; the failure set with FailSetOption.
  HResult SetOption(uint32_t option, uint32_t on) override;
  // The oldest delivered datagram as a value of raw bytes, its source as a FakeAddress.
  HResult Receive(HostValue** datagram, HostAddress** source) override;
  // Records the datagram; E_FAIL when the socket is not open.
  HResult Send(HostValue* datagram, HostAddress* destination) override;

  void FailOpen(HResult code) { open_failure_ = code; }
  void FailSetOption(HResult code) { option_failure_ = code; }

  // Queues a datagram from `source` (any text: a non-address shows what the module does
  // with it) and calls the sink's OnSocketEvent(1, 0); answers what the sink answers, or
  // E_FAIL without a sink (closed).
  HResult Deliver(const std::string& bytes, const std::string& source = "10.0.0.5",
                  uint16_t port = 67);
  // Calls the sink's OnSocketEvent(event, 0); E_FAIL without a sink.
  HResult SendEvent(uint32_t event);
  HResult SignalFailure() { return SendEvent(kSocketEventFailed); }

  bool is_open() const { return open_; }
  // The port of the last successful Open.
  uint16_t opened_port() const { return local_port_; }
  // The interface of the last successful Open; empty when it named none.
  const std::string& opened_interface() const { return interface_; }
  bool broadcast() const { return broadcast_; }
  int open_count() const { return open_count_; }
  int close_count() const { return close_count_; }
  // Every SetOption call as (option, value), accepted or not.
  const std::vector<std::pair<uint32_t, uint32_t>>& options_set() const { return options_set_; }
  const std::vector<FakeSentDatagram>& sent() const { return sent_; }

 private:
  struct Waiting {
    std::string bytes;
    std::string source;
    uint16_t port;
  };

  ~FakeUdpSocket() override = default;

  HResult open_failure_ = S_OK;
  HResult option_failure_ = S_OK;
  bool open_ = false;
  bool broadcast_ = false;
  uint16_t local_port_ = 0;
  std::string interface_;
  int open_count_ = 0;
  int close_count_ = 0;
  ComPtr<SocketEventSink> sink_;
  std::deque<Waiting> waiting_;
  std::vector<std::pair<uint32_t, uint32_t>> options_set_;
  std::vector<FakeSentDatagram> sent_;
};

}  // namespace signpost
