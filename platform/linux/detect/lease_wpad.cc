/*
 * Picks the WPAD URL out of one lease file's text. The text is tried as dhclient blocks first, and
 * as key=value lines only when no block was parsed, so unusable dhclient leases give an empty
 * answer without a second attempt. Both ways end in AcceptedUrl, which cuts the data at its first
 * zero byte before checking it.
 */
#include "platform/linux/detect/lease_wpad.h"

#include <unordered_map>
#include <vector>

#include "platform/linux/detect/dhclient_lease.h"
#include "platform/linux/detect/proxy_url.h"
#include "platform/linux/hex_digit.h"

namespace signpost {
namespace {

constexpr std::string_view kNetworkdWpadKey = "OPTION_252=";

std::string AcceptedUrl(const std::string& data) {
  std::string url = data.substr(0, data.find('\0'));
  return IsWellFormedProxyUrl(url) ? url : std::string();
}

std::string FromDhclientLeases(const std::vector<DhclientLease>& leases, int64_t now) {
  std::unordered_map<std::string, size_t> newest;
  // Later indexes overwrite earlier ones, leaving each interface's last lease; leases without an
  // interface share the empty key.
  for (size_t i = 0; i < leases.size(); ++i) newest[leases[i].interface] = i;
  // The test decrements i before the body, so the unsigned index runs from size - 1 to 0.
  for (size_t i = leases.size(); i-- > 0;) {
    const DhclientLease& lease = leases[i];
    if (newest[lease.interface] != i || !lease.has_wpad || lease.expire <= now) continue;
    std::string url = AcceptedUrl(lease.wpad);
    if (!url.empty()) return url;
  }
  return {};
}

bool DecodeHex(std::string_view hex, std::string* bytes) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::string FromKeyValueLines(std::string_view text) {
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kNetworkdWpadKey.size()) != kNetworkdWpadKey) continue;
    std::string data;
    // A line with undecodable hex is passed over, but the first decodable one decides, even when
    // its URL is refused.
    if (DecodeHex(line.substr(kNetworkdWpadKey.size()), &data)) return AcceptedUrl(data);
  }
  return {};
}

}  // namespace

std::string WpadUrlInLeaseText(std::string_view text, int64_t now) {
  std::vector<DhclientLease> leases = ParseDhclientLeases(text);
  if (!leases.empty()) return FromDhclientLeases(leases, now);
  return FromKeyValueLines(text);
}

}  // namespace signpost
