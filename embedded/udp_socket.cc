#include "embedded/udp_socket.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "embedded/host_address.h"
#include "embedded/host_value.h"
#include "platform/unique_fd.h"

namespace signpost {
namespace {

constexpr size_t kMaxQueuedDatagrams = 64;

HResult StatusOfErrno(int error) {
  return MakeStatus(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

// A UDP socket on the port of every local address, sharing it with other sockets that
// allow reuse (the system's DHCP client keeps port 68 so), and bound to the interface when
// one is named. Binding to the interface makes the kernel send on it whatever the routes
// say and hand this socket the datagrams that arrive on it before those of an unbound one.
// Returns the descriptor, or none with errno set.
UniqueFd BoundSocket(uint16_t local_port, const char* interface_name) {
  const bool named = interface_name && *interface_name;
  if (named && strnlen(interface_name, IFNAMSIZ) >= IFNAMSIZ) {
    errno = ENODEV;
    return UniqueFd();
  }
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.IsValid()) return fd;
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(local_port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (named && setsockopt(fd.Get(), SOL_SOCKET, SO_BINDTODEVICE, interface_name,
                           static_cast<socklen_t>(strlen(interface_name))) != 0) ||
      bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    const int error = errno;
    fd.Reset();
    errno = error;
  }
  return fd;
}

struct SendRequest {
  uv_udp_send_t uv;
  std::string bytes;
};

}  // namespace

UdpSocket::~UdpSocket() { (void)Close(); }

HResult UdpSocket::Open(uint16_t local_port, const char* interface_name, SocketEventSink* sink) {
  if (handle_ || !sink) return E_FAIL;
  UniqueFd fd = BoundSocket(local_port, interface_name);
  if (!fd.IsValid()) return StatusOfErrno(errno);
  handle_ = static_cast<uv_udp_t*>(calloc(1, sizeof(uv_udp_t)));
  if (!handle_ || uv_udp_init(loop_, handle_) != 0) {
    free(handle_);
    handle_ = nullptr;
    return E_FAIL;
  }
  handle_->data = this;
  int rc = uv_udp_open(handle_, fd.Get());
  if (rc == 0) {
    (void)fd.Release();  // the handle closes it from now on
  } else {
    fd.Reset();
  }
  if (rc == 0) {
    rc = uv_udp_recv_start(
        handle_,
        [](uv_handle_t*, size_t suggested, uv_buf_t* buf) {
          buf->base = static_cast<char*>(malloc(suggested));
          buf->len = buf->base ? suggested : 0;
        },
        &UdpSocket::OnReceive);
  }
  if (rc != 0) {
    (void)Close();
    return E_FAIL;
  }
  sockaddr_in bound{};
  int length = sizeof bound;
  if (uv_udp_getsockname(handle_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    local_port_ = ntohs(bound.sin_port);
  }
  sink_ = ComPtr<SocketEventSink>(sink);
  return S_OK;
}

HResult UdpSocket::Close() {
  sink_ = nullptr;
  waiting_.clear();
  local_port_ = 0;
  if (!handle_) return S_OK;
  uv_udp_recv_stop(handle_);
  uv_close(reinterpret_cast<uv_handle_t*>(handle_), [](uv_handle_t* h) { free(h); });
  handle_ = nullptr;
  return S_OK;
}

HResult UdpSocket::SetOption(uint32_t option, uint32_t on) {
  if (!handle_ || option != kSocketOptionBroadcast) return E_FAIL;
  return uv_udp_set_broadcast(handle_, on ? 1 : 0) == 0 ? S_OK : E_FAIL;
}

HResult UdpSocket::Receive(HostValue** datagram, HostAddress** source) {
  if (!datagram || !source || waiting_.empty()) return E_FAIL;
  Datagram next = std::move(waiting_.front());
  waiting_.pop_front();
  *datagram = HostValueImpl::Make(std::move(next.bytes)).Detach();
  *source = HostAddressImpl::Make(next.address, next.port).Detach();
  return S_OK;
}

HResult UdpSocket::Send(HostValue* datagram, HostAddress* destination) {
  uint32_t address = 0;
  if (!handle_ || !datagram || !destination || Failed(destination->Ipv4(&address))) return E_FAIL;
  auto* request = new SendRequest{{}, std::string(datagram->Text(), datagram->Length())};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(destination->Port());
  to.sin_addr.s_addr = address;
  uv_buf_t buffer =
      uv_buf_init(request->bytes.data(), static_cast<unsigned>(request->bytes.size()));
  int rc = uv_udp_send(&request->uv, handle_, &buffer, 1, reinterpret_cast<sockaddr*>(&to),
                       [](uv_udp_send_t* uv, int) { delete reinterpret_cast<SendRequest*>(uv); });
  if (rc != 0) {
    delete request;
    return E_FAIL;
  }
  return S_OK;
}

void UdpSocket::OnReceive(uv_udp_t* handle, ssize_t n, const uv_buf_t* buffer, const sockaddr* from,
                          unsigned) {
  ComPtr<UdpSocket> self(static_cast<UdpSocket*>(handle->data));
  std::string bytes;
  if (n > 0) bytes.assign(buffer->base, static_cast<size_t>(n));
  free(buffer->base);
  if (!self->sink_) return;
  if (n < 0) {
    (void)self->sink_->OnSocketEvent(kSocketEventFailed, 0);
    return;
  }
  if (n == 0 && !from) return;  // nothing more to read
  if (!from || from->sa_family != AF_INET || self->waiting_.size() >= kMaxQueuedDatagrams) return;
  auto* in = reinterpret_cast<const sockaddr_in*>(from);
  self->waiting_.push_back({std::move(bytes), in->sin_addr.s_addr, ntohs(in->sin_port)});
  (void)self->sink_->OnSocketEvent(kSocketEventDatagram, 0);
}

}  // namespace signpost
