// Calendar date and a monotonic clock.
#pragma once

#include <cstdint>

namespace platform {

struct CalendarDay {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t dayOfWeek;  // 1 = Sunday .. 7 = Saturday
};

// Today in local time.
CalendarDay Today();
// Whole seconds of a monotonic 64-bit clock; never wraps and never goes back.
int64_t MonotonicSeconds();
// Sleeps for the given number of milliseconds.
void SleepMilliseconds(int64_t ms);

}  // namespace platform
