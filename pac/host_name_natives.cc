/*
 * Answers four questions about a host name by scanning its text in place, with no lookup,
 * allocation or shared state. The two matching functions settle lengths first, then share one
 * ASCII-folding comparison.
 */
#include "pac/host_name_natives.h"

#include <cstring>

namespace signpost {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The first `length` bytes of a and b are equal, ASCII letter case ignored.
bool EqualIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsPlainHostName(const char* host) { return std::strchr(host, '.') == nullptr; }

int DnsDomainLevels(const char* host) {
  int dots = 0;
  for (const char* p = host; *p; ++p) dots += *p == '.';
  return dots;
}

bool DnsDomainIs(const char* host, const char* domain) {
  size_t host_length = std::strlen(host);
  size_t domain_length = std::strlen(domain);
  // Without this the comparison would start before the host's first byte: 'a' against 'ab' ends
  // here.
  if (host_length < domain_length) return false;
  return EqualIgnoringCase(host + host_length - domain_length, domain, domain_length);
}

bool LocalHostOrDomainIs(const char* host, const char* hostdom) {
  size_t host_length = std::strlen(host);
  const char* first_dot = std::strchr(hostdom, '.');
  size_t compared = std::strlen(hostdom);
  // 'intra' against 'intra.example.org' compares 5 bytes, so 'intr' fails on length; a dotted host
  // needs all of hostdom.
  if (!std::strchr(host, '.') && first_dot) compared = static_cast<size_t>(first_dot - hostdom);
  return host_length == compared && EqualIgnoringCase(host, hostdom, compared);
}

}  // namespace signpost
