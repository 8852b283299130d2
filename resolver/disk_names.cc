/*
 * Formats a network identity as a file name and tests names against that same format, so a change
 * to one function must be matched in the other.
 */
#include "resolver/disk_names.h"

#include <cstdio>

namespace signpost {
namespace {

constexpr std::string_view kSuffix = kDiskFileSuffix;
constexpr size_t kMaxHexDigits = 8;

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string DiskFileName(uint32_t identity) {
  // Eight digits hold any 32-bit identity; the extra byte is for the terminator.
  char hex[kMaxHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(identity));
  return std::string(hex) + kDiskFileSuffix;
}

bool IsDiskFileName(std::string_view name) {
  if (name.size() <= kSuffix.size()) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  if (digits.size() > kMaxHexDigits) return false;
  // "%x" writes no leading zeros, so "0c0.pac" fails while the single digit of "0.pac" passes.
  if (digits.size() > 1 && digits[0] == '0') return false;
  for (char c : digits) {
    if (!IsLowerHexDigit(c)) return false;
  }
  return true;
}

std::string DiskPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace signpost
