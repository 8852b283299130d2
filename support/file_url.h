#pragma once
// The local file a file: URL names.

#include <optional>
#include <string>
#include <string_view>

namespace signpost {

// The path, percent-decoded, that a file: URL names on this machine: "file:///etc/x.pac",
// "file:/etc/x.pac" and "file://localhost/etc/x.pac" (or 127.0.0.1) all name /etc/x.pac;
// the query and fragment are not part of it, and dot segments are resolved. Nothing for
// another scheme, another machine's file, a relative path, or a path that decodes to a
// control character.
std::optional<std::string> LocalPathOfFileUrl(std::string_view url);

}  // namespace signpost
