/*
 * Serves the time from a replaceable clock, else time().
 */
#include "pac/pac_clock.h"

#include <atomic>

namespace signpost {
namespace {

std::atomic<PacClock> current_clock{nullptr};

}  // namespace

void SetPacClock(PacClock clock) { current_clock.store(clock, std::memory_order_relaxed); }

time_t PacNow() {
  // Loaded once, so a concurrent reset cannot null it between test and call.
  PacClock clock = current_clock.load(std::memory_order_relaxed);
  return clock ? clock() : std::time(nullptr);
}

}  // namespace signpost
