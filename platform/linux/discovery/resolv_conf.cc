#include "platform/linux/discovery/resolv_conf.h"

#include <cstring>

#include "platform/linux/hex_digit.h"

namespace signpost {
namespace {

constexpr char kBlanks[] = " \t\r";

// The next blank-separated word of `line` from *position on; empty at the end.
std::string_view NextWord(std::string_view line, size_t* position) {
  size_t start = line.find_first_not_of(kBlanks, *position);
  if (start == std::string_view::npos) {
    *position = line.size();
    return {};
  }
  size_t end = line.find_first_of(kBlanks, start);
  if (end == std::string_view::npos) end = line.size();
  *position = end;
  return line.substr(start, end - start);
}

std::string_view WithoutComment(std::string_view line) {
  size_t comment = line.find_first_of("#;");
  return comment == std::string_view::npos ? line : line.substr(0, comment);
}

std::string_view WithoutTrailingDot(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

std::string ResolverDomain(std::string_view resolv_conf) {
  std::string domain;
  while (!resolv_conf.empty()) {
    size_t newline = resolv_conf.find('\n');
    std::string_view line = WithoutComment(resolv_conf.substr(0, newline));
    resolv_conf.remove_prefix(newline == std::string_view::npos ? resolv_conf.size() : newline + 1);
    size_t position = 0;
    std::string_view keyword = NextWord(line, &position);
    if (keyword != "domain" && keyword != "search") continue;
    // As in the C library, the last of these lines wins, also when it names nothing.
    domain = std::string(WithoutTrailingDot(NextWord(line, &position)));
  }
  return domain;
}

std::string QualifyHostName(std::string_view host, std::string_view domain, size_t limit) {
  std::string name(host);
  domain = WithoutTrailingDot(domain);
  if (name.find('.') == std::string::npos && !name.empty() && !domain.empty()) {
    name.append(".").append(domain);
  }
  return name.size() > limit ? std::string() : name;
}

bool ParseHardwareAddressText(std::string_view text, uint8_t address[kHardwareAddressSize]) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != kHardwareAddressSize * 3 - 1) return false;
  uint8_t parsed[kHardwareAddressSize];
  for (size_t i = 0; i < kHardwareAddressSize; ++i) {
    const char* part = text.data() + i * 3;
    int high = HexDigitValue(part[0]);
    int low = HexDigitValue(part[1]);
    if (high < 0 || low < 0) return false;
    if (i + 1 < kHardwareAddressSize && part[2] != ':') return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  std::memcpy(address, parsed, sizeof parsed);
  return true;
}

}  // namespace signpost
