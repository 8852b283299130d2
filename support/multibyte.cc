/*
 * Steps through text by character when double-byte support is on and by byte when it is off. The
 * overloads without steps fetch the platform's and forward to those that take them, where the
 * logic lives. EndsWithChar rests on PrevChar, while FindLastChar walks forward from the start.
 */
#include "support/multibyte.h"

#include <atomic>
#include <cstring>

#include "support/dbcs_query.h"

namespace signpost {
namespace {

// Negative until first asked. Atomic so that racing first uses are defined behaviour.
std::atomic<int32_t> g_dbcs_enabled{-1};

}  // namespace

int32_t DbcsEnabled() {
  // Relaxed order is enough because no other data is published along with this number.
  int32_t known = g_dbcs_enabled.load(std::memory_order_relaxed);
  if (known >= 0) return known;
  int32_t answer = QueryDbcsEnabled() != 0 ? 1 : 0;
  g_dbcs_enabled.store(answer, std::memory_order_relaxed);
  return answer;
}

CharSteps PlatformCharSteps() { return {DbcsEnabled(), &PlatformCharPrev, &PlatformCharNext}; }

const char* PrevChar(const char* start, const char* end) {
  return PrevChar(PlatformCharSteps(), start, end);
}

const char* PrevChar(const CharSteps& steps, const char* start, const char* end) {
  if (!end) return nullptr;
  if (start && end <= start) return start;
  if (!steps.double_byte || !start) return end - 1;
  const char* previous = steps.previous(start, end);
  // A step that did not move falls back to the last byte.
  return previous == end ? end - 1 : previous;
}

bool EndsWithChar(const char* start, const char* end, char c) {
  return EndsWithChar(PlatformCharSteps(), start, end, c);
}

bool EndsWithChar(const CharSteps& steps, const char* start, const char* end, char c) {
  const char* last = PrevChar(steps, start, end);
  // With the bytes 81 5C as one character, last is end - 2, so the trail byte is never compared.
  return last && last + 1 == end && *last == c;
}

const char* FindLastChar(const char* text, char c) {
  return FindLastChar(PlatformCharSteps(), text, c);
}

const char* FindLastChar(const CharSteps& steps, const char* text, char c) {
  if (!text) return nullptr;
  if (!steps.double_byte) return std::strrchr(text, c);
  const char* found = nullptr;
  for (const char* at = text; *at;) {
    const char* next = steps.next(at);
    // Forces progress, so a step that stands still cannot loop for ever.
    if (next <= at) next = at + 1;
    // Only one-byte characters can match. For a wider one, the bytes after the first are searched
    // for the terminator before the walk jumps past them.
    if (next == at + 1) {
      if (*at == c) found = at;
    } else if (std::memchr(at + 1, '\0', static_cast<size_t>(next - at - 1))) {
      break;  // A character cut short by the terminator ends the text.
    }
    at = next;
  }
  return found;
}

}  // namespace signpost
