#pragma once
// Texts from a script made fit for one log line: alert's argument and the engine's error
// messages, which a script can fill with anything.

#include <cstddef>
#include <string>
#include <string_view>

namespace signpost {

// text with every control character (below 0x20, and 0x7F) as a space, so that it cannot
// start a line of its own, cut to at most max_bytes at the start of a UTF-8 sequence and
// then marked with "..." when it was longer.
std::string OneLineText(std::string_view text, size_t max_bytes);

}  // namespace signpost
