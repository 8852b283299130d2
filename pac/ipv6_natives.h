#pragma once
// The IPv6-aware PAC natives: dnsResolveEx, isResolvableEx, myIpAddressEx, isInNetEx,
// sortIpAddressList and getClientVersion. Where the classic natives answer one IPv4 address,
// these answer every address of both families as one text, ';'-separated, IPv6 first.
//
// Names resolve through the evaluation's owner (null: nothing resolves) and its sockets
// library's address-list lookup; answers are kept in the process-wide AddressListCache, as
// dnsResolve keeps its own. Address literals of either family are never looked up.

#include <optional>
#include <string>

#include "pac/engine_owner.h"

namespace signpost {

// What getClientVersion answers: the version of these extensions that scripts may test for.
inline constexpr char kClientVersion[] = "1.0";

// Every address of host in canonical text, ';'-separated, IPv6 first and each family in the
// resolver's order: a literal's own address (brackets allowed around IPv6), else the cached
// list, else the owner's lookup (then cached). None when the host does not resolve to any
// address or there is no owner.
std::optional<std::string> ResolveAddressList(EngineOwner* owner, const char* host);

// dnsResolveEx: ResolveAddressList, or "" when there is none.
std::string DnsResolveEx(EngineOwner* owner, const char* host);
// isResolvableEx: whether ResolveAddressList gives a list.
bool IsResolvableEx(EngineOwner* owner, const char* host);
// myIpAddressEx: the addresses this machine's host name resolves to, reduced by
// PreferredLocalAddresses; "" when the name is not to be had or does not resolve.
std::string MyIpAddressEx(EngineOwner* owner);
// isInNetEx: whether the host (a literal, or a name whose addresses are resolved) has an
// address inside the CIDR prefix. A prefix without a valid length gives false, unresolved.
bool IsInNetEx(EngineOwner* owner, const char* host, const char* prefix);
// sortIpAddressList: the ';'-separated literals (white space around each allowed, empty
// items skipped) in canonical text, IPv6 before IPv4, each family ascending. None when an
// item is no address literal or there is no item at all.
std::optional<std::string> SortIpAddressList(const char* list);

// The addresses of a list that say which networks the machine is on: those that are
// neither loopback nor link-local, in list order. Only when there are none, the link-local
// ones, and only without those, the loopback ones.
std::string PreferredLocalAddresses(const std::string& list);

}  // namespace signpost
