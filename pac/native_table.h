#pragma once
// The PAC natives as the engine sees them: one table of functions that every evaluation's
// global object receives in one JS_DefineFunctions call: the 13 classic ones, alert, and the
// IPv6-aware ones of ipv6_natives.h with getClientVersion.
//
// Each entry is a thunk that unpacks the engine's arguments (strings as 8-bit Latin-1 text,
// numbers as doubles) and forwards to a plain function of host_name_natives.h,
// dns_natives.h, shexp_match.h or time_ranges.h. A missing argument or one of the wrong kind
// never raises a script error: the native answers false, 0 or null. A native fails (ending
// the script) only when the engine cannot give it memory for a text or a result string, or
// when the script is being stopped by a bound while a native converts its argument.
// setProxyResult, the capture native of call scripts, stores its one argument as the
// evaluation's result when that is a string and ends the script when it is not; alert hands
// its argument's text to the owner's OnAlert and changes nothing the script can see.

struct JSFunctionSpec;

namespace signpost {

// The table, ended by an empty entry; lives for the process.
const JSFunctionSpec* PacNativeTable();

}  // namespace signpost
