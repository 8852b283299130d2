#pragma once
// The host's networking services: the adapter list, socket addresses, name lookups and the
// UDP socket. Calls into the module (sinks) arrive on the host's one thread.

#include <cstdint>

#include "host/host_services.h"
#include "host/unknown.h"

namespace signpost {

class HostAddress;

// The resolver's notification sink for network changes (registered with Advise).
class NetworkChangeSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x588B06F3, 0xD6D1, 0x54A0, {0xB9, 0x77, 0x4A, 0x59, 0xFE, 0xA0, 0x95, 0x81}};
  // Slot 3. The set of adapters or their addresses changed.
  virtual HResult OnNetworkChange() = 0;

 protected:
  ~NetworkChangeSink() = default;
};

// Adapter types and states as the host reports them. Virtual links (bridges, veths, tun/tap,
// WireGuard, dummies) are "other".
constexpr uint32_t kAdapterTypeOther = 2;
constexpr uint32_t kAdapterTypeWireless = 3;
constexpr uint32_t kAdapterTypeWired = 4;
constexpr uint32_t kAdapterTypeLoopback = 5;
constexpr uint32_t kAdapterStateUp = 5;

// The addresses of one adapter; host-owned, valid until the next Refresh.
struct AdapterAddressRecord {
  HostAddress* address;  // the interface's own address, or null
  HostAddress* network;  // the network address (address AND netmask), or null
  uint32_t prefix_length;
};

// One adapter entry; host-owned and read-only, valid until the next Refresh.
struct AdapterEntry {
  uint32_t type;
  uint32_t state;
  const AdapterAddressRecord* addresses;  // null when the adapter has no IPv4 address
  const char* name;                       // interface name, for logs and socket binding
  // The adapter carries the IPv4 default route (the one of lowest metric); at most one
  // entry does.
  bool default_route = false;
};

class HostAdapterList : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x3E2574AE, 0x0012, 0x603C, {0x96, 0xB1, 0xD1, 0xDB, 0xC0, 0x6B, 0x03, 0x83}};
  // Slot 3. Reads the adapters afresh; earlier entries become invalid.
  virtual HResult Refresh() = 0;
  // Slot 4. The number of entries.
  virtual uint16_t Count() = 0;
  // Slot 5. 0 with the entry at index, or 0 with null; a negative answer out of range.
  virtual HResult GetEntry(uint16_t index, const AdapterEntry** entry) = 0;
  // Slot 6. Registers a sink (counted reference) for change notices.
  virtual HResult Advise(NetworkChangeSink* sink) = 0;
  // Slot 7. Drops a registered sink; E_FAIL when it is not registered.
  virtual HResult Unadvise(NetworkChangeSink* sink) = 0;

 protected:
  ~HostAdapterList() = default;
};

constexpr uint32_t kAddressFamilyIpv4 = 2;
// Kinds for HostNetwork::CreateAddress.
constexpr uint32_t kAddressKindIpv4 = 2;
constexpr uint32_t kAddressKindBroadcast = 4;

// A socket address: an IPv4 address and a port.
class HostAddress : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x2711240D, 0xFB9B, 0x1BD8, {0x89, 0x60, 0x3D, 0xA6, 0x5A, 0xD9, 0x09, 0xF8}};
  // Slot 3. The family, 2 for IPv4.
  virtual uint32_t Family() = 0;
  // Slot 4. The address in network order into *address; E_FAIL when not IPv4.
  virtual HResult Ipv4(uint32_t* address) = 0;
  // Slot 5. Sets the address from a network-order IPv4 value.
  virtual HResult SetIpv4(uint32_t address) = 0;
  // Slot 6. S_OK when the address is the broadcast destination, E_FAIL otherwise.
  virtual HResult IsBroadcast() = 0;
  // Slot 7. The address as dotted text in a new value.
  virtual HResult AddressValue(HostValue** text) = 0;
  // Slot 8. Sets the address from dotted text; E_FAIL when the text is not an address.
  virtual HResult SetAddress(HostValue* text) = 0;
  // Slot 9. Reserved; answers E_FAIL.
  virtual HResult ReservedSlot9() { return E_FAIL; }
  // Slot 10. The port in host order.
  virtual uint16_t Port() = 0;
  // Slot 11. Sets the port, given in host order.
  virtual HResult SetPort(uint16_t port) = 0;

 protected:
  ~HostAddress() = default;
};

// Receives the end of a name lookup.
class LookupSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xFCCD4FD2, 0x4BA4, 0x78AE, {0xB4, 0x29, 0x3C, 0x20, 0x9A, 0x33, 0x3A, 0xC5}};
  // Slot 3. Called once when the lookup ends: status 0 with `count` addresses (host-owned,
  // valid during the call; AddRef to keep one), or a failure status with none.
  virtual HResult OnLookupComplete(HResult status, uint32_t count,
                                   HostAddress* const* addresses) = 0;
  // Slot 4. Progress notice; the host may never call it.
  virtual HResult OnLookupProgress(uint32_t stage, uint32_t detail, HostValue* text) = 0;

 protected:
  ~LookupSink() = default;
};

class HostNameLookup : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x209A8E59, 0xEBE1, 0xD92B, {0x81, 0x31, 0x93, 0xF8, 0x4E, 0x27, 0x75, 0x81}};
  // Slot 3. The sink that receives the completion (counted reference, dropped after it).
  virtual HResult SetSink(LookupSink* sink) = 0;
  // Slot 4. Stops a running lookup; its sink is then not called.
  virtual HResult Cancel() = 0;
  // Slot 5. Starts resolving `name` (IPv4); `service` is the port text. flags must be 0.
  virtual HResult Start(const char* name, const char* service, uint32_t flags) = 0;

 protected:
  ~HostNameLookup() = default;
};

class HostUdpSocket;

class HostNetwork : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xCDCA2280, 0x7E1E, 0x2585, {0x49, 0x17, 0x75, 0x7D, 0x21, 0xB4, 0xC3, 0xA2}};
  // Slot 3. A new lookup object.
  virtual HResult CreateNameLookup(HostNameLookup** lookup) = 0;
  // Slot 4. A new address: kind 2 an IPv4 address (0.0.0.0, port 0), kind 4 the broadcast
  // destination 255.255.255.255.
  virtual HResult CreateAddress(uint32_t kind, HostAddress** address) = 0;
  // Slot 5. A new UDP socket, not yet open.
  virtual HResult CreateUdpSocket(HostUdpSocket** socket) = 0;

 protected:
  ~HostNetwork() = default;
};

// Socket events.
constexpr uint32_t kSocketEventDatagram = 1;
constexpr uint32_t kSocketEventFailed = 32;

// Receives a UDP socket's events.
class SocketEventSink : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x7B951EDA, 0xC69E, 0x5CCC, {0x5E, 0xC8, 0x4B, 0x0D, 0x20, 0x33, 0x33, 0xB6}};
  // Slot 3. Event 1: a datagram waits (call Receive); event 32: the socket failed.
  virtual HResult OnSocketEvent(uint32_t event, uintptr_t parameter) = 0;
  // Slot 4. A received datagram with its source, both in network order.
  virtual HResult OnDatagram(HResult status, HostValue* data, uint32_t source_address,
                             uint16_t source_port) = 0;

 protected:
  ~SocketEventSink() = default;
};

constexpr uint32_t kSocketOptionBroadcast = 10;

// A UDP socket. Slots 5 to 18, 20 to 22 and 24 are reserved and answer E_FAIL.
class HostUdpSocket : public Unknown {
 public:
  static constexpr Guid kIid = {
      0xEDF4DA1F, 0x5B0E, 0x4B8E, {0x0F, 0xD1, 0x2B, 0x04, 0x67, 0xFF, 0x3F, 0x35}};
  // Slot 3. Binds to the local port (0.0.0.0) with address reuse, so that it can share the
  // port with the system's DHCP client, and, when `interface_name` is not null, to that
  // interface: what is sent leaves on it and what arrives on it for the port comes here.
  // Delivers events to the sink (counted reference, dropped at Close). Fails when the port
  // cannot be bound (privilege, held without reuse, no such interface); a host that can
  // tell why answers 0x8007 with the error number in the low 16 bits.
  virtual HResult Open(uint16_t local_port, const char* interface_name, SocketEventSink* sink) = 0;
  // Slot 4. The bound local port, 0 when not open.
  virtual uint16_t LocalPort() = 0;
  virtual HResult ReservedSlot5() { return E_FAIL; }
  virtual HResult ReservedSlot6() { return E_FAIL; }
  virtual HResult ReservedSlot7() { return E_FAIL; }
  virtual HResult ReservedSlot8() { return E_FAIL; }
  virtual HResult ReservedSlot9() { return E_FAIL; }
  virtual HResult ReservedSlot10() { return E_FAIL; }
  virtual HResult ReservedSlot11() { return E_FAIL; }
  virtual HResult ReservedSlot12() { return E_FAIL; }
  virtual HResult ReservedSlot13() { return E_FAIL; }
  virtual HResult ReservedSlot14() { return E_FAIL; }
  virtual HResult ReservedSlot15() { return E_FAIL; }
  virtual HResult ReservedSlot16() { return E_FAIL; }
  virtual HResult ReservedSlot17() { return E_FAIL; }
  virtual HResult ReservedSlot18() { return E_FAIL; }
  // Slot 19. Closes the socket; no event follows. Closing twice is harmless.
  virtual HResult Close() = 0;
  virtual HResult ReservedSlot20() { return E_FAIL; }
  virtual HResult ReservedSlot21() { return E_FAIL; }
  virtual HResult ReservedSlot22() { return E_FAIL; }
  // Slot 23. Switches an option on (1) or off (0); 10 is broadcast.
  virtual HResult SetOption(uint32_t option, uint32_t on) = 0;
  virtual HResult ReservedSlot24() { return E_FAIL; }
  // Slot 25. Takes the waiting datagram and its source; E_FAIL when none waits.
  virtual HResult Receive(HostValue** datagram, HostAddress** source) = 0;
  // Slot 26. Sends the value's bytes (its Length) to the destination.
  virtual HResult Send(HostValue* datagram, HostAddress* destination) = 0;

 protected:
  ~HostUdpSocket() = default;
};

}  // namespace signpost
