#include "support/file_url.h"

#include <strings.h>

#include <algorithm>

#include "support/percent_decode.h"
#include "support/url_host.h"
#include "support/url_path.h"

namespace signpost {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool HasControlOrSpace(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return true;
  }
  return false;
}

// Nothing when a byte of the decoded path is a control character, which no file name given
// in a URL holds.
std::optional<std::string> DecodedPath(std::string_view path) {
  std::string decoded = PercentDecode(path);
  for (char c : decoded) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  return decoded;
}

}  // namespace

std::optional<std::string> LocalPathOfFileUrl(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (!StartsWithIgnoringCase(url, kScheme) || HasControlOrSpace(url)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // The authority is empty, or names this machine as the URL parser reads a host
    // ("LocalHost", "127.1"), without a port.
    const size_t authority_end = std::min(rest.find('/'), rest.size());
    if (authority_end > 0) {
      const std::optional<std::string> host =
          CanonicalUrlHost(PercentDecode(rest.substr(0, authority_end)));
      if (!host || !IsThisMachineFileHost(*host)) return std::nullopt;
      rest.remove_prefix(authority_end);
      if (rest.empty()) return std::nullopt;
    }
  }
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  return DecodedPath(RemoveDotSegments(rest));
}

}  // namespace signpost
