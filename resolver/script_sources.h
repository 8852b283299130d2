#pragma once
// Where the resolver's PAC script comes from, and in which order the sources are tried.
// ScriptAcquisition::DecideScript walks one of the two lists below, source by source, until
// one serves the script, starts acquiring it, or says to answer without one ("DIRECT"). To
// change the order, or to leave a source out, change the lists here.

namespace signpost {

enum class ScriptSource {
  // The script the resolver holds.
  kScriptInHand,
  // The network's disk copy, when it came from the URL wanted (the configured one, else
  // the one in use).
  kDiskCopy,
  // The ConfiguredScriptUrl setting, downloaded.
  kConfiguredUrl,
  // The URL the resolver last used on this network, downloaded.
  kCurrentUrl,
  // The LastScriptUrl setting (the URL of an earlier run), downloaded.
  kLastUrl,
  // Proxy auto-discovery finds the URL, which is then downloaded. Held back for 12 hours
  // after it last found none on this network.
  kDiscovery,
};

// While the script's expiry has not passed. When none of them serves, requests are
// answered "DIRECT" and the state stays as it was.
inline constexpr ScriptSource kFreshScriptSources[] = {
    ScriptSource::kScriptInHand,   // answers at once
    ScriptSource::kDiskCopy,       // settles at once
    ScriptSource::kConfiguredUrl,  // each URL source downloads, unless that URL failed
    ScriptSource::kCurrentUrl,     //   less than a minute ago ("DIRECT" meanwhile)
    ScriptSource::kLastUrl,
};

// Once the expiry has passed (a refresh): listeners hear OnAcquisitionStarted. The script
// in hand, or its disk copy, serves on only if the download of its own URL fails.
inline constexpr ScriptSource kRefreshScriptSources[] = {
    ScriptSource::kConfiguredUrl,  // downloaded even while discovery is held back
    ScriptSource::kDiscovery,      // then the URL it finds is downloaded
};

}  // namespace signpost
