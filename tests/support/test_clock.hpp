#pragma once

#include "shared/clock.hpp"

#include <mutex>
#include <vector>

namespace vt::test {

// A clock whose sleeps return at once and advance its time; it records every sleep.
class TestClock final : public Clock {
 public:
  explicit TestClock(Timestamp start = Timestamp(std::chrono::seconds(1'700'000'000))) : m_now(start) {}

  Timestamp now() override {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  void sleep_for(std::chrono::milliseconds d) override {
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(d);
    m_now += d;
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(m_mutex);
    m_now += d;
  }

 private:
  mutable std::mutex m_mutex;
  Timestamp m_now;
  std::vector<std::chrono::milliseconds> m_sleeps;
};

}  // namespace vt::test
