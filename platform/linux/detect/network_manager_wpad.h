#pragma once
// The WPAD URL that NetworkManager's own DHCP client received (option 252), which it keeps
// only in its D-Bus state: the "wpad" option of an active connection's DHCP4Config.

#include <string>

namespace signpost {

// A D-Bus address that replaces the system bus when asking NetworkManager (tests, unusual
// setups). Set but empty, no bus is asked. Ignored in programs run with raised privileges
// (secure_getenv).
constexpr char kNetworkManagerBusVariable[] = "SIGNPOST_NM_BUS";

// The "wpad" DHCP option of the primary connection, else of the first other active
// connection that has one, when it is a well-formed http or https URL (proxy_url.h).
// Empty when there is no bus, no NetworkManager on it, or no such option; nothing is
// logged, and NetworkManager is never started for the question. Each call waits at most
// a few seconds for the bus.
std::string NetworkManagerWpadUrl();

}  // namespace signpost
