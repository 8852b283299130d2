#pragma once
// The keys under which the module keeps its settings in HostSettings. The embedded host
// writes or overrides some of them (the configured URL, the discovery method).

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace signpost {

// Uptime tick (ms, signed 64-bit decimal) at which discovery last found nothing; 0 none.
// It holds discovery back for 12 hours on the network and in the boot that it names beside
// it: the network identity as eight hex digits, and the kernel's boot id. A tick stored
// without them (by an older version) holds discovery back wherever it is read.
constexpr char kFailureTickSetting[] = "FailureTick";
constexpr char kFailureNetworkSetting[] = "FailureNetwork";
constexpr char kFailureBootSetting[] = "FailureBootId";
// Folder of the disk copies; missing: the module's well-known cache folder.
constexpr char kCacheFolderSetting[] = "CacheFolder";
// Up to three "file,expiry" entries separated by ';', most recent first.
constexpr char kDiskIndexSetting[] = "DiskIndex";
// The PAC script URL to download; missing: discovery runs.
constexpr char kConfiguredScriptUrlSetting[] = "ConfiguredScriptUrl";
// The URL of the last download started.
constexpr char kLastScriptUrlSetting[] = "LastScriptUrl";
// "system" (or missing): the operating system's detection; "wpad": DHCP, DNS, then system.
constexpr char kDiscoveryMethodSetting[] = "DiscoveryMethod";
constexpr char kDiscoveryMethodSystem[] = "system";
constexpr char kDiscoveryMethodWpad[] = "wpad";
// Decimal seconds an acquisition may take before its waiting requests are answered
// "DIRECT"; missing, not a number, or 0 and below mean the default (60).
constexpr char kAcquisitionDeadlineSetting[] = "AcquisitionDeadline";

// Decimal count of engine threads that evaluate scripts side by side; 0 evaluates them on
// the host's thread as each request comes; missing or not a count: one per two cores, two to
// eight (started as work needs them).
constexpr char kEngineThreadsSetting[] = "EngineThreads";

// Where the engine threads evaluate: "process" (or missing, or anything else) in sandboxed
// engine worker processes, one per thread, started from beside the module; "thread" in
// engine contexts of this process. EngineThreads 0 keeps evaluation on the host's thread
// in this process either way.
constexpr char kEngineIsolationSetting[] = "EngineIsolation";
constexpr char kEngineIsolationProcess[] = "process";
constexpr char kEngineIsolationThread[] = "thread";

// Bounds of one evaluation of the PAC script, as decimal counts (digits only; anything else
// leaves the default). EvaluationTimeLimit: milliseconds of wall-clock time, 0 none (default
// 5000). EvaluationHeapLimit: MiB of engine heap per engine thread, at least 16 (default 64).
// EvaluationMemoryGrowthLimit: MiB the process's resident size may grow by during one
// evaluation, 0 none (default 256). A script past a bound fails that evaluation only.
constexpr char kEvaluationTimeLimitSetting[] = "EvaluationTimeLimit";
constexpr char kEvaluationHeapLimitSetting[] = "EvaluationHeapLimit";
constexpr char kEvaluationMemoryGrowthLimitSetting[] = "EvaluationMemoryGrowthLimit";
// EvaluationHeapLimit's default and the bounds a setting is held to, in MiB: the engine
// context cannot start a script below the smallest, and counts its heap limit in 32 bits.
inline constexpr unsigned kDefaultHeapLimitMib = 64;
inline constexpr unsigned kSmallestHeapLimitMib = 16;
inline constexpr unsigned kLargestHeapLimitMib = 4095;
// EvaluationHeapLimit's text as a limit, for every reader alike (the host starts a worker
// ahead with it, the module its own): up to ten digits, held to the bounds above; 0, for the
// default, when it is anything else.
inline unsigned HeapLimitMibOf(std::string_view text) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  uint64_t mib = 0;
  for (char digit : text) mib = mib * 10 + static_cast<uint64_t>(digit - '0');
  return static_cast<unsigned>(
      std::clamp<uint64_t>(mib, kSmallestHeapLimitMib, kLargestHeapLimitMib));
}

// Decimal bytes of the largest PAC script the resolver downloads or reads back from its disk
// copy, 1 KiB to 256 MiB (default 1 MiB); the embedded host writes its own transfer limit.
constexpr char kMaxScriptBytesSetting[] = "MaxScriptBytes";

// "1": the resolver's first request fetches the script anew (the configured URL, else
// discovery), as if the disk copy had expired and no discovery had failed. A host's override
// for one run; the resolver never writes it.
constexpr char kRefreshOnStartSetting[] = "RefreshOnStart";

// Folder where the script engine keeps its compiled built-in code from one start to the
// next (a cache: any file there may go); missing: kept for the process only.
constexpr char kEngineCacheFolderSetting[] = "EngineCacheFolder";

// Dotted IPv4 text that myIpAddress and myIpAddressEx answer instead of the machine's own
// address, or IPv6 text that myIpAddressEx answers (myIpAddress then finds its own).
constexpr char kMyIpAddressSetting[] = "MyIpAddress";

}  // namespace signpost
