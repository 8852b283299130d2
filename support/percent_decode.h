#pragma once
// Percent-decoding, as URLs carry bytes that their syntax reserves.

#include <string>
#include <string_view>

namespace signpost {

// Every "%XX" (two hex digits, either case) as its byte; a "%" without two hex digits after
// it stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace signpost
