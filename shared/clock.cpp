/*
 * Hands out one process-wide real clock, built on first use and shared by reference among its
 * callers.
 */
#include "shared/clock.hpp"

#include <thread>

namespace vt {
namespace {

class SystemClock final : public Clock {
 public:
  Timestamp now() override { return utc_now(); }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vt
