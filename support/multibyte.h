#pragma once
// Character steps over paths in the system code page, for finding a text's last character and
// its last separator without taking the trail byte of a double-byte character for a
// separator. With no double-byte support (always so on Linux) they are plain byte steps.

#include <cstdint>

namespace signpost {

// How to step through characters; see support/dbcs_query.h for the steps' contracts.
struct CharSteps {
  int32_t double_byte;  // nonzero: use the steps below
  const char* (*previous)(const char* start, const char* at);
  const char* (*next)(const char* at);
};

// The process-wide answer of QueryDbcsEnabled, asked at the first use and kept. Concurrent
// first uses may each ask and store the same answer.
int32_t DbcsEnabled();
// DbcsEnabled() with the platform's steps.
CharSteps PlatformCharSteps();

// The last character that begins before `end` in the text that starts at `start`; null for a
// null end. For an empty text (end at or before start) it answers start, so the test of
// EndsWithChar fails without reading outside the text.
const char* PrevChar(const char* start, const char* end);
const char* PrevChar(const CharSteps& steps, const char* start, const char* end);

// Whether the text [start, end) ends with the single-byte character c. A double-byte last
// character never ends with c, even when its trail byte equals c.
bool EndsWithChar(const char* start, const char* end, char c);
bool EndsWithChar(const CharSteps& steps, const char* start, const char* end, char c);

// The last single-byte character c in the zero-terminated text, or null (also for a null
// text). Without double-byte support this follows strrchr.
const char* FindLastChar(const char* text, char c);
const char* FindLastChar(const CharSteps& steps, const char* text, char c);
inline char* FindLastChar(char* text, char c) {
  return const_cast<char*>(FindLastChar(static_cast<const char*>(text), c));
}

}  // namespace signpost
