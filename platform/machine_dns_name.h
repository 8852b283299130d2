#pragma once
// The machine's DNS name, from which the discovery agent derives its WPAD candidate names.

#include <string>

namespace signpost {

// The longest name the agent keeps, without its terminator.
constexpr size_t kMaxMachineDnsName = 255;

// The host name, qualified by the system resolver's domain (or its first search domain)
// when the host name holds no dot. Empty when the host name cannot be read or the
// qualified name would be longer than kMaxMachineDnsName. Any thread.
std::string MachineDnsName();

}  // namespace signpost
