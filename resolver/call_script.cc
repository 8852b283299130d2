#include "resolver/call_script.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace signpost {
namespace {

// Each template's fixed text must fit in the 256 bytes a call script allows beyond its texts.
static_assert(sizeof(kCallScriptTemplate) < 256 && sizeof(kStreamingCallScriptTemplate) < 256);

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
  if (c >= 0x20 && c < 0x7F) {
    *out += static_cast<char>(c);
    return;
  }
  *out += "\\x";
  *out += kHex[c >> 4];
  *out += kHex[c & 0xF];
}

std::string Format(const char* format, const std::string& script, const std::string& url_form,
                   const std::string& host) {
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
  out.reserve(strlen(text));
  for (const char* p = text; *p; ++p) AppendEscape(&out, static_cast<unsigned char>(*p));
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
  return Format(format, script, EscapeScriptString(url_form), EscapeScriptString(host));
}

}  // namespace signpost
