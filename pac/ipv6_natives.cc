/*
 * Resolves host text to lists of addresses in canonical ';'-separated text, and tests, sorts and
 * filters such lists. ResolveAddressList is the core: it tries the host as a literal, then the
 * process-wide cache, then the owner's lookup, and caches only a list with at least one address.
 * The other natives that take a host build on it, and MyIpAddressEx feeds it the machine's own
 * name. Lists pass between the functions as text and are parsed again where single addresses
 * matter.
 */
#include "pac/ipv6_natives.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "pac/address_list_cache.h"
#include "pac/ip_address.h"
#include "pac/ip_prefix.h"

namespace signpost {
namespace {

// Large enough for any Linux host name (64 bytes) and its terminator.
constexpr int32_t kLocalNameSize = 256;

std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// The items of a ';'-separated text, trimmed; empty ones skipped. False at the first item
// that is no address literal.
bool ParseList(std::string_view list, std::vector<IpAddress>* addresses) {
  // On false, the items parsed before the bad one are still in *addresses, so callers drop the
  // vector.
  while (!list.empty()) {
    size_t semicolon = list.find(';');
    std::string_view item = Trim(list.substr(0, semicolon));
    // Without a further semicolon the rest becomes empty, which ends the loop. "a;" ends the same
    // way after one item.
    list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
    if (item.empty()) continue;
    std::optional<IpAddress> address = IpAddress::Parse(item);
    if (!address) return false;
    addresses->push_back(*address);
  }
  return true;
}

std::string JoinTexts(const std::vector<IpAddress>& addresses) {
  std::string text;
  for (const IpAddress& address : addresses) {
    if (!text.empty()) text.push_back(';');
    text += address.ToText();
  }
  return text;
}

// The library's answer in canonical text; items that are no address are dropped rather
// than handed to a script.
std::string CanonicalList(const std::string& list) {
  std::vector<IpAddress> addresses;
  // The bound is <= and end is clamped to the size, so the last item needs no semicolon. For "a;b"
  // the items start at 0 and 2, then start becomes 4 and the loop stops.
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    if (auto address = IpAddress::Parse(Trim(std::string_view(list).substr(start, end - start)))) {
      addresses.push_back(*address);
    }
    start = end + 1;
  }
  return JoinTexts(addresses);
}

}  // namespace

std::optional<std::string> ResolveAddressList(EngineOwner* owner, const char* host) {
  // The owner is checked before the literal, so without one even "::1" gives none.
  if (!owner || !host) return std::nullopt;
  if (std::optional<IpAddress> literal = IpAddress::Parse(host)) return literal->ToText();
  AddressListCache& cache = AddressListCache::Instance();
  if (std::optional<std::string> cached = cache.Find(host)) return cached;
  std::string answer;
  if (owner->LookupAddressListForNatives(host, &answer) != S_OK) return std::nullopt;
  std::string list = CanonicalList(answer);
  // Failures and answers without a usable address return before Put, so the next call asks again.
  if (list.empty()) return std::nullopt;
  cache.Put(host, list);
  return list;
}

std::string DnsResolveEx(EngineOwner* owner, const char* host) {
  return ResolveAddressList(owner, host).value_or(std::string());
}

bool IsResolvableEx(EngineOwner* owner, const char* host) {
  return ResolveAddressList(owner, host).has_value();
}

std::string MyIpAddressEx(EngineOwner* owner) {
  if (!owner) return std::string();
  // A fixed address is returned as it stands: no host name, lookup or filter is involved.
  if (std::optional<std::string> fixed = owner->FixedLocalAddressForNatives()) return *fixed;
  char name[kLocalNameSize] = "";
  if (owner->GetLocalHostNameForNatives(name, kLocalNameSize) != S_OK) return std::string();
  // Ends the text even if the name filled the whole buffer.
  name[kLocalNameSize - 1] = '\0';
  std::optional<std::string> list = ResolveAddressList(owner, name);
  // The cache keeps the full list; the reduction is done anew on each call.
  return list ? PreferredLocalAddresses(*list) : std::string();
}

bool IsInNetEx(EngineOwner* owner, const char* host, const char* prefix) {
  if (!host || !prefix) return false;
  // The prefix is parsed first, so a bad one costs no lookup.
  std::optional<IpPrefix> network = IpPrefix::Parse(prefix);
  if (!network) return false;
  std::optional<std::string> list = ResolveAddressList(owner, host);
  if (!list) return false;
  std::vector<IpAddress> addresses;
  if (!ParseList(*list, &addresses)) return false;
  return std::any_of(addresses.begin(), addresses.end(),
                     [&](const IpAddress& address) { return network->Contains(address); });
}

std::optional<std::string> SortIpAddressList(const char* list) {
  if (!list) return std::nullopt;
  std::vector<IpAddress> addresses;
  if (!ParseList(list, &addresses) || addresses.empty()) return std::nullopt;
  std::stable_sort(addresses.begin(), addresses.end());
  return JoinTexts(addresses);
}

std::string PreferredLocalAddresses(const std::string& list) {
  std::vector<IpAddress> addresses;
  if (!ParseList(list, &addresses)) return std::string();
  // Rank 0: an ordinary address; 1: link-local; 2: loopback.
  auto rank = [](const IpAddress& a) { return a.IsLoopback() ? 2 : a.IsLinkLocal() ? 1 : 0; };
  int best = 2;
  for (const IpAddress& address : addresses) best = std::min(best, rank(address));
  std::vector<IpAddress> kept;
  for (const IpAddress& address : addresses) {
    if (rank(address) == best) kept.push_back(address);
  }
  return JoinTexts(kept);
}

}  // namespace signpost
