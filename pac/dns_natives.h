#pragma once
// The PAC natives that resolve names: isResolvable, dnsResolve, myIpAddress and isInNet.
// They reach the sockets library through the evaluation's owner (null when the evaluation
// has none: every lookup then fails) and keep answers in the process-wide
// HostAddressCache and LocalAddressSlot. Texts are 8-bit and NUL-terminated.

#include <cstdint>
#include <optional>
#include <string>

#include "pac/engine_owner.h"

namespace signpost {

// The dotted IPv4 address of host: a dotted-quad literal as it stands, else the cached
// answer, else the first IPv4 address of a lookup (which is then cached). None when the host
// does not resolve, resolves to no IPv4 address, or there is no owner.
std::optional<std::string> ResolveHostText(EngineOwner* owner, const char* host);

// isResolvable: asks the owner on every call; no cache, no literal test.
bool IsResolvable(EngineOwner* owner, const char* host);
// myIpAddress: the local host name resolved once per process; none until that succeeds.
std::optional<std::string> MyIpAddress(EngineOwner* owner);
// isInNet: the host's address AND mask equals pattern AND mask.
bool IsInNet(EngineOwner* owner, const char* host, const char* pattern, const char* mask);

// Four parts split at '.', each read as a decimal number (leading white space, a sign,
// digits) whose low 8 bits make one byte, the first byte most significant. Text with fewer
// than four parts repeats its last part; parts after the fourth are ignored. Null gives 0.
uint32_t ParseDottedQuad(const char* text);

}  // namespace signpost
