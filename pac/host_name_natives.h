#pragma once
// The PAC natives that look at a host name's text alone. Texts are 8-bit and NUL-terminated;
// letter case is ignored for ASCII letters only.

namespace signpost {

// isPlainHostName: no '.' in the host.
bool IsPlainHostName(const char* host);
// dnsDomainLevels: the number of '.' in the host.
int DnsDomainLevels(const char* host);
// dnsDomainIs: the host ends with the domain, letter case ignored. A plain suffix test, as
// the PAC convention has it: "xexample.org" is in "example.org".
bool DnsDomainIs(const char* host, const char* domain);
// localHostOrDomainIs: an unqualified host equals hostdom's first label; any other host
// equals hostdom. Both comparisons ignore letter case, as host names do.
bool LocalHostOrDomainIs(const char* host, const char* hostdom);

}  // namespace signpost
