#include "resolver/engine_limit_settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "host/setting_keys.h"
#include "resolver/resolver_settings.h"

namespace signpost {
namespace {

// Larger counts are no limit that matters and would overflow the sums below.
constexpr uint64_t kLargestCount = 1'000'000'000;

// The setting as a count of at most ten digits, at most kLargestCount.
std::optional<uint64_t> ReadCount(HostSettings* settings, const char* key) {
  const std::optional<uint64_t> count = ReadSettingCount(settings, key, 10);
  if (!count) return std::nullopt;
  return std::min(*count, kLargestCount);
}

}  // namespace

EngineLimits ReadEngineLimits(HostSettings* settings, const EngineLimits& base) {
  EngineLimits limits = base;
  if (auto ms = ReadCount(settings, kEvaluationTimeLimitSetting)) {
    limits.evaluation_time = std::chrono::milliseconds(*ms);
  }
  if (auto text = ReadSettingText(settings, kEvaluationHeapLimitSetting)) {
    if (const unsigned mib = HeapLimitMibOf(*text)) limits.gc_heap_bytes = size_t{mib} << 20;
  }
  if (auto mib = ReadCount(settings, kEvaluationMemoryGrowthLimitSetting)) {
    limits.memory_growth_bytes = static_cast<size_t>(*mib) << 20;
  }
  return limits;
}

}  // namespace signpost
