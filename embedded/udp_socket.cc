#include "embedded/udp_socket.h"

#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "embedded/host_address.h"
#include "embedded/host_value.h"

namespace signpost {
namespace {

constexpr size_t kMaxQueuedDatagrams = 64;

struct SendRequest {
  uv_udp_send_t uv;
  std::string bytes;
};

}  // namespace

UdpSocket::~UdpSocket() { (void)Close(); }

HResult UdpSocket::Open(uint16_t local_port, SocketEventSink* sink) {
  if (handle_ || !sink) return E_FAIL;
  handle_ = static_cast<uv_udp_t*>(calloc(1, sizeof(uv_udp_t)));
  if (!handle_ || uv_udp_init(loop_, handle_) != 0) {
    free(handle_);
    handle_ = nullptr;
    return E_FAIL;
  }
  handle_->data = this;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(local_port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  int rc = uv_udp_bind(handle_, reinterpret_cast<sockaddr*>(&local), 0);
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
  uv_buf_t buffer = uv_buf_init(request->bytes.data(), static_cast<unsigned>(request->bytes.size()));
  int rc = uv_udp_send(&request->uv, handle_, &buffer, 1, reinterpret_cast<sockaddr*>(&to),
                       [](uv_udp_send_t* uv, int) { delete reinterpret_cast<SendRequest*>(uv); });
  if (rc != 0) {
    delete request;
    return E_FAIL;
  }
  return S_OK;
}

void UdpSocket::OnReceive(uv_udp_t* handle, ssize_t n, const uv_buf_t* buffer,
                          const sockaddr* from, unsigned) {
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
