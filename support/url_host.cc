/*
 * Reduces the many spellings of a host to one. CanonicalUrlHost sends a bracketed literal through
 * inet_pton and FormatIpv6; another host is converted to ASCII if needed, lower-cased, checked for
 * forbidden characters and, when its last label is numeric, read as IPv4 or refused.
 * CanonicalHostName shares only the conversion and falls back to its input instead of failing. The
 * parsers report failure as nullopt, with the reason in an optional error string.
 */
#include "support/url_host.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace signpost {
namespace {

// A null `error` drops the message; CanonicalHostName relies on this when it calls ToAscii.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    // Where plain char is signed, bytes from 0x80 up are negative and would pass for ASCII without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void LowerAscii(std::string* text) {
  for (char& c : *text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Characters no domain may hold, the WHATWG URL standard's forbidden domain code points.
bool HasForbiddenCharacter(std::string_view host) {
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::strchr("#%/:<>?@[\\]^|", c)) return true;
  }
  return false;
}

// International labels to punycode through UTS #46 non-transitional processing, as browsers
// do: "faß.de" stays the distinct name xn--fa-hia.de instead of becoming fass.de, and upper
// case and full-width forms map to their plain lower-case letters.
std::optional<std::string> ToAscii(const std::string& host, std::string* error) {
  char* ascii = nullptr;
  int rc = idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NONTRANSITIONAL);
  // Takes ownership before rc is looked at, so the error return frees the buffer too.
  std::unique_ptr<char, decltype(&free)> owned(ascii, &free);
  if (rc != IDN2_OK) {
    SetError(error, std::string("international host name refused: ") + idn2_strerror(rc));
    return std::nullopt;
  }
  return std::string(ascii);
}

// One part of an IPv4 number: decimal, 0x hex (digits may be none) or 0-led octal.
std::optional<uint64_t> ParseIpv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    // Letters count 10 to 15 whatever the base, so the one comparison below refuses "08" as octal
    // and "1a" as decimal.
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Holding the value at 2^32 keeps the next multiplication far from 64-bit overflow, and
    // further digits cannot bring it back into range.
    if (value > UINT32_MAX) value = uint64_t{UINT32_MAX} + 1;  // too big either way
  }
  return value;
}

std::vector<std::string_view> SplitLabels(std::string_view host) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t dot; (dot = host.find('.', start)) != std::string_view::npos; start = dot + 1) {
    labels.push_back(host.substr(start, dot - start));
  }
  labels.push_back(host.substr(start));
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  return labels;
}

// A host whose last label is a number is an IPv4 address or nothing: "1.2.3.256" must not
// be looked up as a name, or one address would have two spellings of different meaning.
bool EndsInNumber(std::string_view host) {
  std::string_view last = SplitLabels(host).back();
  // ParseIpv4Number alone would refuse "09" as bad octal, and "foo.09" would then pass as a
  // domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ParseIpv4Number(last).has_value();
}

std::optional<std::string> ParseIpv4(std::string_view host, std::string* error) {
  std::vector<std::string_view> labels = SplitLabels(host);
  std::vector<uint64_t> numbers;
  for (std::string_view label : labels) {
    std::optional<uint64_t> number = ParseIpv4Number(label);
    if (!number || labels.size() > 4) {
      SetError(error, "a host that ends in a number must be an IPv4 address");
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  uint64_t address = 0;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) numbers.back() = uint64_t{1} << 40;  // fails the check below
    address = address << 8 | numbers[i];
  }
  const unsigned rest_bits = 8 * static_cast<unsigned>(5 - numbers.size());
  if (numbers.back() >= (uint64_t{1} << rest_bits)) {
    SetError(error, "IPv4 address out of range");
    return std::nullopt;
  }
  address = address << rest_bits | numbers.back();
  in_addr in{};
  in.s_addr = htonl(static_cast<uint32_t>(address));
  char text[INET_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET, &in, text, sizeof(text)));
}

std::optional<std::string> ParseIpv6(std::string_view literal, std::string* error) {
  unsigned char bytes[16];
  // inet_pton needs a terminated string, and this view is followed by the closing bracket, hence
  // the copy.
  if (inet_pton(AF_INET6, std::string(literal).c_str(), bytes) != 1) {
    SetError(error, "bad IPv6 address");
    return std::nullopt;
  }
  return FormatIpv6(bytes);
}

}  // namespace

std::string FormatIpv6(const unsigned char (&bytes)[16]) {
  uint16_t pieces[8];
  for (int i = 0; i < 8; ++i)
    pieces[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // Starting at length 1 leaves a lone zero piece written as "0", and the strict comparison below
  // lets the earlier of two equal runs win.
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string text;
  char piece[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    // After "::" the separator is already there; another colon would make the text invalid.
    if (!text.empty() && text.back() != ':') text += ':';
    snprintf(piece, sizeof(piece), "%x", pieces[i]);
    text += piece;
  }
  return text;
}

std::optional<std::string> CanonicalUrlHost(std::string_view host, std::string* error) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return ParseIpv6(host.substr(1, host.size() - 2), error);
  }
  std::string name(host);
  if (!IsAscii(name)) {
    std::optional<std::string> ascii = ToAscii(name, error);
    if (!ascii) return std::nullopt;
    name = std::move(*ascii);
  }
  LowerAscii(&name);
  if (name.empty()) {
    SetError(error, "no host");
    return std::nullopt;
  }
  // This and the number test must follow the conversion, since mapping can turn full-width
  // characters into ASCII ones. An unpaired "[" in an ASCII host also ends here.
  if (HasForbiddenCharacter(name)) {
    SetError(error, "character not allowed in a host name");
    return std::nullopt;
  }
  if (EndsInNumber(name)) return ParseIpv4(name, error);
  return name;
}

std::string CanonicalHostName(std::string_view name) {
  if (IsAscii(name)) return std::string(name);
  std::optional<std::string> ascii = ToAscii(std::string(name), nullptr);
  if (!ascii) return std::string(name);
  LowerAscii(&*ascii);
  return *ascii;
}

}  // namespace signpost
