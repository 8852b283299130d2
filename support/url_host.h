#pragma once
// The host of a URL in the one form browsers give it to a PAC script and to name lookups:
// a domain in lower case with international labels as punycode (IDNA, non-transitional),
// an IPv4 address in any numeric form as a dotted quad, an IPv6 address compressed in lower
// case. Two spellings of one host thus never reach a script as two different names: a rule
// for "intranet.example" also holds for "INTRANET.Example" and "%69ntranet.example".

#include <optional>
#include <string>
#include <string_view>

namespace signpost {

// The canonical form of a host that has already been percent-decoded: `[...]` an IPv6
// literal (answered without the brackets), otherwise a domain or an IPv4 number in any of
// its forms (0x7f000001, 0177.1, 127.1). Nothing when it is none of these: an empty host, a
// character no host may hold, a label IDNA refuses, a name that ends in a number but is no
// IPv4 address (1.2.3.256, foo.09). `*error` (when given) then says why.
std::optional<std::string> CanonicalUrlHost(std::string_view host, std::string* error = nullptr);

// Whether a canonical host (CanonicalUrlHost) names this machine as a file URL may:
// "localhost" or 127.0.0.1.
inline bool IsThisMachineFileHost(std::string_view canonical_host) {
  return canonical_host == "localhost" || canonical_host == "127.0.0.1";
}

// A host name as the PAC natives that look names up or compare them receive it: a name with
// international characters as punycode ("B\u00fccher.ch" is xn--bcher-kva.ch), the name the
// URL's host has for it. ASCII names, and names IDNA refuses, stay as the script wrote them:
// those natives ignore letter case, and a lookup reads numeric forms itself.
std::string CanonicalHostName(std::string_view name);

// The IPv6 address as text, compressed: the first longest run of two or more zero pieces
// becomes "::", pieces in lower-case hex without leading zeros, never a dotted tail.
std::string FormatIpv6(const unsigned char (&bytes)[16]);

}  // namespace signpost
