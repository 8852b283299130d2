#pragma once
// The interface of the IPv4 default route, from the kernel's main routing table as
// /proc/net/route shows it (that of the reading process's network namespace).

#include <string>

namespace signpost {

// The interface of the default route of lowest metric that is up and not a reject route,
// the first of equals; empty when the table holds none. `table` is the text of
// /proc/net/route: a header line, then one route a line in tab-separated hexadecimal
// fields (Iface, Destination, Gateway, Flags, RefCnt, Use, Metric, Mask, ...).
std::string DefaultRouteInterface(const std::string& table);

// DefaultRouteInterface of the file at `path`; empty when it cannot be read.
std::string ReadDefaultRouteInterface(const std::string& path);

}  // namespace signpost
