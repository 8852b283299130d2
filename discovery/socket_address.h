#pragma once
// Filling and reading the host's socket-address objects for the DHCP exchange. Plain
// functions over HostNetwork, HostFactory and HostAddress; host's thread only.

#include <cstdint>

#include "host/com_ptr.h"
#include "host/host_network.h"
#include "host/host_services.h"

namespace signpost {

// A new value holding `text`, its length counted with the terminator. The factory's failure,
// or E_FAIL without a factory or text.
HResult MakeTextValue(HostFactory* factory, const char* text, ComPtr<HostValue>* out);

// A new address of `kind` (kAddressKindIpv4 or kAddressKindBroadcast) into *out, set to
// `text` when one is given, then to `port` (host order). Answers the creation's result;
// the setters' results are not looked at.
HResult CreateHostAddress(HostNetwork* network, HostFactory* factory, uint32_t kind,
                          const char* text, uint16_t port, ComPtr<HostAddress>* out);

// A new IPv4 address object for `address` and `port`, both in host order. Answers the
// creation's result.
HResult CreateIpv4Address(HostNetwork* network, HostFactory* factory, uint32_t address,
                          uint16_t port, ComPtr<HostAddress>* out);

// Sets `address` from raw address bytes of `family` (network order) and a port in network
// order, through their text form.
HResult SetAddressBytes(HostAddress* address, HostFactory* factory, int family,
                        const uint8_t* bytes, uint16_t port_network_order);

// Sets `address` to the dotted text and, when that succeeds, to `port` (host order).
// Answers the last status.
HResult SetAddressText(HostAddress* address, HostFactory* factory, const char* text, uint16_t port);

// The IPv4 address of an address object in host order, from its dotted text: four decimal
// numbers of at most 255 joined by '.', nothing after them. E_FAIL for a missing object,
// another family, or any other text; the object's own failure when it has no text.
HResult ReadIpv4Address(HostAddress* address, uint32_t* value);

// The port of an IPv4 address object, host order; E_FAIL for a missing object or another
// family.
HResult ReadPort(HostAddress* address, uint16_t* port);

}  // namespace signpost
