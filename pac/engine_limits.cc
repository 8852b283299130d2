/*
 * Holds one process-wide EngineLimits value, copied whole under a mutex in both directions, so a
 * reader never sees a half-written update.
 */
#include "pac/engine_limits.h"

#include <mutex>

namespace signpost {
namespace {

std::mutex& LimitsMutex() {
  static std::mutex mutex;
  return mutex;
}

EngineLimits& CurrentLimits() {
  static EngineLimits limits;
  return limits;
}

}  // namespace

void SetEngineLimits(const EngineLimits& limits) {
  std::lock_guard<std::mutex> lock(LimitsMutex());
  CurrentLimits() = limits;
}

EngineLimits GetEngineLimits() {
  std::lock_guard<std::mutex> lock(LimitsMutex());
  return CurrentLimits();
}

}  // namespace signpost
