#pragma once
// The path of a hierarchical URL, as the URL parser and the file URL reader resolve it.

#include <string>
#include <string_view>

namespace signpost {

// The path with its "." and ".." segments resolved as RFC 3986 (section 5.2.4) removes
// them: "/a/./b/../c" is "/a/c", "/a/b/.." is "/a/", and ".." never climbs above the root.
// Only complete segments count: "/a/.b/..c" stays as it is.
std::string RemoveDotSegments(std::string_view path);

}  // namespace signpost
