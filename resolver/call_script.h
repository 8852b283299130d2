#pragma once
// The call script: the PAC script text followed by one statement that calls
// FindProxyForURL (or FindProxyForURLEx, where the script defines that function) with the
// request's URL and host and hands the answer to the engine's capture native. The URL and
// host are written in as JavaScript string literals with every character that could end the
// literal or the line escaped, so that whatever a URL holds it reaches FindProxyForURL as the
// exact string and never runs as code.

#include <cstdint>
#include <string>

#include "resolver/script_state.h"

namespace signpost {

// ResolveProxy hands a URL starting with one of these (letter case ignored) to the script
// without the prefix, behind "http:": rtsp://media/x becomes http://media/x.
inline constexpr const char kStreamingPrefixLong[] = "rtsp:";
inline constexpr const char kStreamingPrefixShort[] = "mms:";

// printf templates with three text arguments: the script, the URL form and the host, both
// of the latter already escaped. The newline and ';' keep a script whose last line is a
// comment or an unfinished statement from swallowing the call. The function is chosen after
// the script's top level ran, so a FindProxyForURLEx assigned there counts too.
inline constexpr char kCallScriptTemplate[] =
    "%s\n;setProxyResult((typeof FindProxyForURLEx == \"function\" ? FindProxyForURLEx"
    " : FindProxyForURL)(\"%s\", \"%s\"));\n";
inline constexpr char kStreamingCallScriptTemplate[] =
    "%s\n;setProxyResult((typeof FindProxyForURLEx == \"function\" ? FindProxyForURLEx"
    " : FindProxyForURL)(\"http:%s\", \"%s\"));\n";

// `text` as the inside of a double-quoted JavaScript string literal: quotes and backslashes
// are escaped, line breaks and other control characters become escapes. Text that is valid
// UTF-8 has each character outside ASCII as \uXXXX (a surrogate pair beyond U+FFFF); other
// bytes are read as Latin-1, each byte from 0x80 on as \xHH, as the engine reads a script's
// bytes. The literal is plain ASCII whether the engine reads the source as Latin-1 or as
// UTF-8, and no U+2028 or U+2029 ever stands raw in it. Null reads as empty.
std::string EscapeScriptString(const char* text);

// The whole call script for one request. A missing URL or host evaluates as "".
std::string BuildCallScript(const std::string& script, RequestKind kind, const char* url,
                            const char* host);

// The URL as FindProxyForURL is given it: for an UrlNormalising request whose URL starts
// with a streaming prefix (letter case ignored), "http:" and the URL behind the prefix, as
// the second template writes it; otherwise the URL as it stands. A missing URL gives "".
std::string ScriptUrlForm(RequestKind kind, const char* url);

// The line of script that an error in line `line` of its call script points at: the same
// number within the script. Past its end lies the call statement, which is well formed, so
// a syntax error there (compile_error) comes from a script that ends unfinished and points
// at its last line; any other error there points at no line (0). Lines are counted as the
// engine counts them.
int32_t ScriptLineOfCallScript(const std::string& script, int32_t line, bool compile_error);

}  // namespace signpost
