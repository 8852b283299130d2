#pragma once
// ParseHttpDate: the time an HTTP date header names, for the PAC script's Expires header.

#include <cstdint>

namespace signpost {

// Reads the three date layouts of HTTP/1.1 (RFC 9110 section 5.6.7, formerly RFC 2616
// section 3.3.1), each after a leading weekday word:
//   Sun, 06 Nov 1994 08:49:37 GMT    (RFC 1123)
//   Sunday, 06-Nov-94 08:49:37 GMT   (RFC 850; two-digit years below 70 are 20xx)
//   Sun Nov  6 08:49:37 1994         (the C library's asctime)
// HTTP dates are always in GMT, so the fields are taken as UTC and no zone text is read.
// Month names match regardless of letter case. Answers seconds since 1970, or 0 for a
// text without a blank, one whose rest after the first blank is longer than 255
// characters, an unknown month, a field out of its range (a day the month does not have, an
// hour past 23, a year past 9999), and a date that cannot be converted.
int64_t ParseHttpDate(const char* text);

}  // namespace signpost
