#pragma once
// DhcpExchange: the first stage of the discovery agent's chain. A DHCPINFORM asking for
// option 252 (the proxy-discovery URL) goes from port 68 to the servers' port 67 on a socket
// bound to the adapter it speaks for; it is broadcast until a reply names a server,
// retransmitted after about 1, 2 and 4 seconds (RFC 2131 section 4.1: a doubling wait with
// +-1 s of jitter), and the first reply with the request's transaction id ends it.
//
// The exchange drives no callbacks of its own: the agent is the socket's and the timer's
// sink and hands each event in, while its state is DhcpExchange; each step answers a
// StageOutcome. Any end (a URL, no URL, a failing host call) closes the socket.

#include <cstdint>
#include <optional>
#include <string>

#include "discovery/dhcp_message.h"
#include "discovery/discovery_agent_parts.h"
#include "discovery/discovery_log.h"
#include "discovery/stage_outcome.h"
#include "host/com_ptr.h"
#include "host/host_network.h"
#include "host/host_services.h"

namespace signpost {

// RFC 2131 section 4.1: servers listen on 67, clients receive on 68.
constexpr uint16_t kDhcpServerPort = 67;
constexpr uint16_t kDhcpClientPort = 68;
// The first wait for a reply; doubled on every retransmission.
constexpr int32_t kFirstIntervalSeconds = 1;
// Timer expiries before the exchange gives up: three transmissions in all.
constexpr int32_t kRetransmissionExpiries = 3;

// The randomisation of a retransmission wait that RFC 2131 section 4.1 asks for, from a
// value of the runtime library's rand() (0 to RAND_MAX): -1000 to +1000 milliseconds,
// spread evenly. Values outside that range are clamped into it first.
int32_t RetransmissionJitter(int random_value);

class DhcpExchange {
 public:
  // What the exchange works with: the agent's host services, and the agent as the sink of
  // the socket and of the retransmission timer. Held until Abandon or Release.
  struct Host {
    HostRoot* root = nullptr;  // for the adapter list; not held
    ComPtr<HostNetwork> network;
    ComPtr<HostFactory> factory;
    ComPtr<HostTimer> timer;
    SocketEventSink* socket_sink = nullptr;
    HostCallback* timer_sink = nullptr;
  };

  // `parts` and `log` belong to the agent, which outlives the exchange.
  DhcpExchange(const DiscoveryAgentParts& parts, const DiscoveryLog& log);

  // The opening: the request for the adapter of the resolver's network identity, the
  // socket, the clock, then the first transmission. Waiting, or NothingFound when the
  // exchange cannot open.
  StageOutcome Open(Host host);
  // The retransmission timer's expiry: the request again, or the end after the third.
  StageOutcome OnTimerExpired();
  // The socket reported a failure.
  StageOutcome OnSocketFailed();
  // Takes the waiting datagram from the socket, with its source (network order); a failure
  // of the socket or the source address answers its code.
  HResult Receive(ComPtr<HostValue>* datagram, uint32_t* source_address, uint16_t* source_port);
  // A datagram: Waiting unless it is a reply to this request (parsed, with its xid), which
  // ends the exchange with its URL or without one.
  StageOutcome OnDatagram(HostValue* data, uint32_t source_address);

  // Closes the socket and cancels an armed timer; the learned server stays for the next
  // opening.
  void Abandon();
  // Abandon, and drops the learned server's address and the host's services.
  void Release();

  HostTimerId timer_id() const { return timer_id_; }
  // The timer fired: no timer is armed any more.
  void TimerFired() { timer_id_ = 0; }
  const DhcpMessage& request() const { return request_; }
  uint32_t server_ipv4() const { return server_ipv4_; }
  bool has_server_address() const { return server_address_ != nullptr; }
  int32_t interval() const { return interval_; }
  int32_t retry_count() const { return retry_count_; }
  bool holds_socket() const { return socket_ != nullptr; }

 private:
  enum class ReplyOutcome { kUrl, kNoUrl, kEnded };

  HResult OpenSocket();
  bool FillRequest();
  StageOutcome SendRequest();
  ReplyOutcome ReadReply(const DhcpMessage& reply, uint32_t source_address,
                         std::optional<std::string>* url);
  // The end without a URL; `why` (if any) goes to the log.
  StageOutcome GiveUp(const char* why);
  // The end after a host call of the exchange failed.
  StageOutcome EndAfterFailure();
  void CloseSocket();

  const DiscoveryAgentParts& parts_;
  const DiscoveryLog& log_;
  Host host_;
  ComPtr<HostUdpSocket> socket_;
  HostTimerId timer_id_ = 0;
  ComPtr<HostAddress> server_address_;
  uint32_t server_ipv4_ = 0;  // host order
  int64_t start_time_ = 0;
  int32_t interval_ = 0;
  int32_t retry_count_ = 0;
  DhcpMessage request_;
  std::string adapter_name_;
};

}  // namespace signpost
