#pragma once
// The network identity as settings keep it: eight lowercase hexadecimal digits.

#include <cstdint>
#include <optional>
#include <string>

namespace signpost {

std::string NetworkIdentityText(uint32_t identity);
// Exactly eight hexadecimal digits (either case); none for anything else.
std::optional<uint32_t> ParseNetworkIdentityText(const std::string& text);

}  // namespace signpost
