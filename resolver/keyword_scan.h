#pragma once
// The keyword scan: whether a PAC script treats streaming URLs at all. Gated requests for a
// script that names none of the streaming schemes outside a comment are answered "DIRECT"
// without running it.

namespace signpost {

// Tried in this order on every line. The first and third are also the URL prefixes that
// ResolveProxy hands to the script as http URLs (call_script.h).
inline constexpr const char* kScanKeywords[] = {"rtsp:", "rtmp:", "mms:", "mmsh:"};
inline constexpr const char kCommentMarker[] = "//";

// True (direct only) when there is no script, or when on every line the first keyword found
// (in the order above) stands after the line's first comment marker. Lines end at '\n'; a
// '\r' stays part of its line. Keywords are matched with letter case kept.
bool ScanKeywords(const char* script);

}  // namespace signpost
