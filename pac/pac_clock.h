#pragma once
// The clock that weekdayRange, dateRange and timeRange read: time() unless a test sets
// another. Process-wide; may be set and read from any thread.

#include <ctime>

namespace signpost {

using PacClock = time_t (*)();

// Makes the time natives read `clock`; null restores time().
void SetPacClock(PacClock clock);
// The current calendar time as the time natives see it.
time_t PacNow();

}  // namespace signpost
