// BrowserUrl on any text: it never crashes, and what it accepts is canonical. The URL it
// gives parses again to itself, the form the script sees has the same host, and the host is
// lower-case ASCII a name lookup can take (or an IPv6 literal).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "support/browser_url.h"
#include "support/url_host.h"

namespace {

bool IsCanonicalHost(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || (c >= 'A' && c <= 'Z')) return false;
    if (std::strchr("#%/<>?@[\\]^|", c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using signpost::BrowserUrl;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<BrowserUrl> url = BrowserUrl::Parse(text, &error);
  if (!url) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(IsCanonicalHost(url->host()));
  const std::string href = url->Href();
  std::optional<BrowserUrl> again = BrowserUrl::Parse(href);
  FUZZ_CHECK(again && again->Href() == href && again->host() == url->host());
  for (bool full : {false, true}) {
    std::optional<BrowserUrl> seen = BrowserUrl::Parse(url->ForScript(full));
    FUZZ_CHECK(seen && seen->host() == url->host() &&
               seen->ForScript(full) == url->ForScript(full));
  }
  (void)signpost::CanonicalHostName(text);
  return 0;
}
