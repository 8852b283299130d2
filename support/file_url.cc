#include "support/file_url.h"

#include <strings.h>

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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX as its byte; a "%" without two hex digits stays as it is. Nothing when a byte comes
// out as a control character, which no file name given in a URL holds.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
    if (static_cast<unsigned char>(out.back()) < 0x20) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> LocalPathOfFileUrl(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (!StartsWithIgnoringCase(url, kScheme) || HasControlOrSpace(url)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // The authority is empty, or names this machine.
    if (rest.empty() || rest.front() != '/') {
      if (!StartsWithIgnoringCase(rest, "localhost") && !StartsWithIgnoringCase(rest, "127.0.0.1"))
        return std::nullopt;
      rest.remove_prefix(9);
      if (rest.empty() || rest.front() != '/') return std::nullopt;
    }
  }
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  return PercentDecoded(RemoveDotSegments(rest));
}

}  // namespace signpost
