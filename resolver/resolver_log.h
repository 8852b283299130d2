#pragma once
// The resolver's log lines. They go to the host's HostLog only when the host offers one;
// without it nothing is formatted at all.

#include "host/host_services.h"

namespace signpost {

// One format text per event; each takes the argument its comment names.
inline constexpr char kLogRequest[] = "ResolveProxy for host %s";            // host text
inline constexpr char kLogGatedRequest[] = "ResolveProxyGated for host %s";  // host text
inline constexpr char kLogResult[] = "Proxy result: %s";                     // result text
inline constexpr char kLogLocationFound[] = "PAC script location: %s";       // URL
inline constexpr char kLogNoLocation[] = "No PAC script location found";
inline constexpr char kLogDownloadStart[] = "PAC script download starting";
inline constexpr char kLogScriptReceived[] = "PAC script received";
inline constexpr char kLogDownloadFailed[] = "PAC script download failed";
// Why a refresh answers "DIRECT" without discovering: seconds since the failure, and left.
inline constexpr char kLogDiscoveryHeldBack[] =
    "PAC script discovery held back: the last one found nothing %lld s ago, next in %lld s";
// A failed refresh that keeps answering from the script it had (the URL, seconds until the
// next try).
inline constexpr char kLogRefreshFailedKeeping[] =
    "PAC script from %s could not be fetched; answering from the previous copy, next try in "
    "%lld s";
// A change notice that left the network as it was (its identity).
inline constexpr char kLogNetworkUnchanged[] = "Network change notice: still on network %08x";
inline constexpr char kLogNetworkChanged[] = "Network changed: setting up afresh";
// What scripts say: alert's text, and why an evaluation failed (host text, then the rest).
inline constexpr char kLogAlert[] = "PAC alert for host %s: %s";               // text
inline constexpr char kLogScriptError[] = "PAC script error for host %s: %s";  // message
inline constexpr char kLogScriptErrorAtLine[] =
    "PAC script error for host %s at line %d: %s";  // line, message

// Formats one line with vsnprintf rules into 2048 bytes (cut at 2047, always terminated)
// and writes it with level 7, facility 0, one line and reserved 0. Does nothing without a
// log; the write's result is not looked at.
void WriteLogLine(HostLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace signpost
