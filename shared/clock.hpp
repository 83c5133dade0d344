#pragma once

#include "shared/time.hpp"

#include <chrono>

namespace vt {

// Every pause of the system (back-offs, Retry-After, pacing) goes through a clock, so tests
// can run the waits without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Timestamp now() = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// The real clock: system time and std::this_thread::sleep_for.
Clock& system_clock();

}  // namespace vt
