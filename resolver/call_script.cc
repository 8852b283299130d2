/*
 * Builds the text the engine evaluates for one request and maps error lines in it back to the
 * script. BuildCallScript chooses a template by request kind and URL prefix, escapes the URL and
 * host into ASCII and lets Format put the three texts together. ScriptUrlForm applies the same
 * prefix rule to give the URL unescaped, so the two have to change together.
 * ScriptLineOfCallScript depends on both templates starting with the script, which leaves its line
 * numbers unshifted.
 */
#include "resolver/call_script.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pac/script_text.h"

namespace signpost {
namespace {

// Each template's fixed text must fit in the 256 bytes a call script allows beyond its texts.
static_assert(sizeof(kCallScriptTemplate) < 256 && sizeof(kStreamingCallScriptTemplate) < 256);

// The comparison ends at the URL's terminator, so a URL shorter than the prefix, such as "rtsp",
// does not match.
bool HasPrefix(const char* url, const char* prefix) {
  return strncasecmp(url, prefix, strlen(prefix)) == 0;
}

struct ShortEscape {
  char c;
  const char* text;
};
constexpr ShortEscape kShortEscapes[] = {{'\\', "\\\\"}, {'"', "\\\""}, {'\'', "\\'"},
                                         {'\n', "\\n"},  {'\r', "\\r"}, {'\t', "\\t"}};

void AppendEscape(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const ShortEscape& escape : kShortEscapes) {
    if (c == static_cast<unsigned char>(escape.c)) {
      *out += escape.text;
      return;
    }
  }
  // Printable ASCII stands as it is. Anything else takes exactly two hex digits, 0x1F giving \x1F,
  // so a digit that follows in the text is not read into the escape.
  if (c >= 0x20 && c < 0x7F) {
    *out += static_cast<char>(c);
    return;
  }
  *out += "\\x";
  *out += kHex[c >> 4];
  *out += kHex[c & 0xF];
}

void AppendUnit(std::string* out, uint32_t unit) {
  // Six characters and the terminator fit as long as unit is at most 0xFFFF, which AppendCodePoint
  // sees to by splitting larger codes.
  char escape[8];
  std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(unit));
  *out += escape;
}

// A character outside ASCII as \uXXXX, or as a surrogate pair beyond the first plane.
void AppendCodePoint(std::string* out, uint32_t code) {
  if (code < 0x10000) return AppendUnit(out, code);
  // U+1F600 becomes 0xF600 here; its upper part 0x3D gives D83D and its low ten bits 0x200 give
  // DE00.
  code -= 0x10000;
  AppendUnit(out, 0xD800 + (code >> 10));
  AppendUnit(out, 0xDC00 + (code & 0x3FF));
}

// Line terminators as the engine reads the script: LF, CR, CR LF, and in a script read as
// UTF-8 the line and paragraph separators U+2028 and U+2029 (bytes E2 80 A8 and E2 80 A9).
int64_t CountLineBreaks(const std::string& text) {
  const bool utf8 = IsValidUtf8(text.data(), text.size());
  int64_t breaks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A CR right before an LF is passed over, so that CR LF counts once, at the LF.
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++breaks;
    } else if (utf8 && c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      ++breaks;
      i += 2;
    }
  }
  return breaks;
}

std::string Format(const char* format, const std::string& script, const std::string& url_form,
                   const std::string& host) {
  // The first pass only measures. The buffer gets one byte more for the terminator, which the
  // resize afterwards cuts off; a formatting error gives an empty call script.
  int length = std::snprintf(nullptr, 0, format, script.c_str(), url_form.c_str(), host.c_str());
  if (length < 0) return std::string();
  std::string call(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(call.data(), call.size(), format, script.c_str(), url_form.c_str(), host.c_str());
  call.resize(static_cast<size_t>(length));
  return call;
}

}  // namespace

std::string EscapeScriptString(const char* text) {
  std::string out;
  if (!text) return out;
  const size_t length = strlen(text);
  out.reserve(length);
  // One malformed sequence switches the whole text to bytewise escaping, including any parts that
  // would be valid UTF-8 by themselves.
  if (!IsValidUtf8(text, length)) {
    for (const char* p = text; *p; ++p) AppendEscape(&out, static_cast<unsigned char>(*p));
    return out;
  }
  for (size_t i = 0; i < length;) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      AppendEscape(&out, lead);
      ++i;
      continue;
    }
    const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the lead byte's payload bits. For C3 A9 the size is 2 and the mask 0x1F, so
    // C3 gives 3, and 3 << 6 | 0x29 is 0xE9. Reading the following bytes relies on the validation
    // above.
    uint32_t code = lead & (0x7F >> size);
    for (size_t k = 1; k < size; ++k)
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    AppendCodePoint(&out, code);
    i += size;
  }
  return out;
}

std::string BuildCallScript(const std::string& script, RequestKind kind, const char* url,
                            const char* host) {
  const char* format = kCallScriptTemplate;
  const char* url_form = url ? url : "";
  if (kind == RequestKind::UrlNormalising) {
    if (HasPrefix(url_form, kStreamingPrefixLong)) {
      url_form += strlen(kStreamingPrefixLong);
      format = kStreamingCallScriptTemplate;
    } else if (HasPrefix(url_form, kStreamingPrefixShort)) {
      url_form += strlen(kStreamingPrefixShort);
      format = kStreamingCallScriptTemplate;
    }
  }
  // The texts go in as arguments and not as part of the format, so a percent sign in a script or
  // URL stays as it is.
  return Format(format, script, EscapeScriptString(url_form), EscapeScriptString(host));
}

std::string ScriptUrlForm(RequestKind kind, const char* url) {
  const char* form = url ? url : "";
  if (kind != RequestKind::UrlNormalising) return form;
  size_t prefix = 0;
  if (HasPrefix(form, kStreamingPrefixLong)) {
    prefix = strlen(kStreamingPrefixLong);
  } else if (HasPrefix(form, kStreamingPrefixShort)) {
    prefix = strlen(kStreamingPrefixShort);
  }
  return prefix == 0 ? std::string(form) : "http:" + std::string(form + prefix);
}

int32_t ScriptLineOfCallScript(const std::string& script, int32_t line, bool compile_error) {
  if (line < 1) return 0;
  const int64_t lines = CountLineBreaks(script) + 1;
  if (line <= lines) return line;
  return compile_error ? static_cast<int32_t>(std::min<int64_t>(lines, INT32_MAX)) : 0;
}

}  // namespace signpost
