#pragma once
// UdpSocket: a host UDP socket over libuv, bound with address reuse and, when asked, to one
// interface (SO_BINDTODEVICE). Received datagrams wait in a queue; each one is
// announced with event 1, and Receive takes it. A receive error is announced with event 32.
// Loop thread only.

#include <uv.h>

#include <deque>
#include <string>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"

namespace signpost {

class UdpSocket final : public Component<UdpSocket, HostUdpSocket> {
 public:
  explicit UdpSocket(uv_loop_t* loop) : loop_(loop) {}

  HResult Open(uint16_t local_port, const char* interface_name, SocketEventSink* sink) override;
  uint16_t LocalPort() override { return local_port_; }
  HResult Close() override;
  HResult SetOption(uint32_t option, uint32_t on) override;
  HResult Receive(HostValue** datagram, HostAddress** source) override;
  HResult Send(HostValue* datagram, HostAddress* destination) override;

 private:
  struct Datagram {
    std::string bytes;
    uint32_t address;
    uint16_t port;
  };
  ~UdpSocket() override;
  static void OnReceive(uv_udp_t* handle, ssize_t n, const uv_buf_t* buffer, const sockaddr* from,
                        unsigned flags);

  uv_loop_t* loop_;
  uv_udp_t* handle_ = nullptr;
  ComPtr<SocketEventSink> sink_;
  std::deque<Datagram> waiting_;
  uint16_t local_port_ = 0;
};

}  // namespace signpost
