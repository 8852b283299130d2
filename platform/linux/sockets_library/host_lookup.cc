// gethostbyname over getaddrinfo, so /etc/hosts, NSS and the system resolver apply, with each
// thread's answer in its own buffer; and the both-families address list.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/sockets_library/host_entry.h"
#include "platform/linux/sockets_library/own_address.h"
#include "platform/sockets_compat.h"

namespace signpost {
namespace {

// What one resolver call gave. A non-zero status leaves the name and both lists empty, though
// callers may still add the machine's own addresses.
struct Resolved {
  int status = 0;
  std::string canonical_name;
  std::vector<in_addr> ipv4;
  std::vector<in6_addr> ipv6;
};

// Keeps the first occurrence, so the resolver's order of preference survives. Bytes are compared
// because the address structs have no equality operator.
template <class Address>
void AddOnce(std::vector<Address>* list, const Address& address) {
  auto same = [&](const Address& a) { return std::memcmp(&a, &address, sizeof(a)) == 0; };
  if (std::none_of(list->begin(), list->end(), same)) list->push_back(address);
}

Resolved Resolve(const char* name, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;  // one answer per address, not one per socket type
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  Resolved resolved;
  resolved.status = getaddrinfo(name, nullptr, &hints, &list);
  // On failure there is no list to walk or free.
  if (resolved.status != 0) return resolved;
  // The resolver sets the canonical name on the first result only.
  if (list->ai_canonname) resolved.canonical_name = list->ai_canonname;
  for (addrinfo* it = list; it; it = it->ai_next) {
    if (it->ai_family == AF_INET) {
      AddOnce(&resolved.ipv4, reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr);
    } else if (it->ai_family == AF_INET6) {
      AddOnce(&resolved.ipv6, reinterpret_cast<const sockaddr_in6*>(it->ai_addr)->sin6_addr);
    }
  }
  freeaddrinfo(list);
  return resolved;
}

// The machine's own name answers its reachable address first, not a loopback alias.
void PreferOwnAddress(const char* name, std::vector<in_addr>* ipv4) {
  // Both conditions must hold before the list changes: another host's name keeps the resolver's
  // answer, and so does a machine without a usable interface.
  in_addr own;
  if (IsOwnHostName(name) && FindOwnAddress(&own)) PreferAddress(ipv4, own);
}

// And on IPv6, its interfaces' addresses ahead of whatever the resolver knows for it.
void PreferOwnIpv6Addresses(const char* name, std::vector<in6_addr>* ipv6) {
  if (!IsOwnHostName(name)) return;
  std::vector<in6_addr> addresses = FindOwnIpv6Addresses();
  // Resolver addresses follow in their own order, minus those already listed for an interface.
  for (const in6_addr& address : *ipv6) AddOnce(&addresses, address);
  *ipv6 = std::move(addresses);
}

// Asks for IPv4 alone, since a hostent carries a single address family.
hostent* LookUp(const char* name) {
  Resolved resolved = Resolve(name, AF_INET);
  PreferOwnAddress(name, &resolved.ipv4);
  // Tests the list and not the status: the machine's own name can have an address from its
  // interfaces even when the resolver failed.
  if (resolved.ipv4.empty()) {
    h_errno = resolved.status == EAI_AGAIN ? TRY_AGAIN : HOST_NOT_FOUND;
    return nullptr;
  }
  // The returned pointers lead into this buffer, so it must outlive the call, and each thread
  // needs its own to keep lookups from overwriting one another.
  static thread_local HostEntryBuffer buffer;
  const char* entry_name = resolved.canonical_name.empty() ? name : resolved.canonical_name.c_str();
  // in_addr is four bytes in network order, so the vector's storage already has the packed layout
  // Fill reads.
  return buffer.Fill(entry_name, AF_INET, reinterpret_cast<const uint8_t*>(resolved.ipv4.data()),
                     resolved.ipv4.size());
}

// The separator goes in before an address when text is already there, so successive calls for the
// two families join without a stray ';' at either end.
template <class Address>
void AppendTexts(int family, const std::vector<Address>& list, std::string* out) {
  char text[INET6_ADDRSTRLEN];
  for (const Address& address : list) {
    if (!inet_ntop(family, &address, text, sizeof(text))) continue;
    if (!out->empty()) out->push_back(';');
    out->append(text);
  }
}

int AddressList(const char* name, char* out, size_t size) {
  Resolved resolved = Resolve(name, AF_UNSPEC);
  PreferOwnAddress(name, &resolved.ipv4);
  PreferOwnIpv6Addresses(name, &resolved.ipv6);
  std::string text;
  AppendTexts(AF_INET6, resolved.ipv6, &text);
  AppendTexts(AF_INET, resolved.ipv4, &text);
  // Set before either failure below, so the caller then finds an empty string and not a shortened
  // list.
  out[0] = '\0';
  if (text.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (text.size() >= size) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace
}  // namespace signpost

extern "C" {

// Exceptions must stop here, as C callers cannot handle them.
SIGNPOST_SOCKETS_EXPORT hostent* gethostbyname(const char* name) {
  if (!name) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
  }
  try {
    return signpost::LookUp(name);
  } catch (...) {  // out of memory: the C caller can only see "no answer"
    h_errno = NO_RECOVERY;
    return nullptr;
  }
}

int signpost_getaddrlist(const char* name, char* out, size_t size) {
  // A size of 0 is refused because even the failure paths write one byte to out.
  if (!name || !out || size == 0) {
    errno = EINVAL;
    return -1;
  }
  try {
    return signpost::AddressList(name, out, size);
  } catch (...) {
    out[0] = '\0';
    errno = ENOMEM;
    return -1;
  }
}

}  // extern "C"
