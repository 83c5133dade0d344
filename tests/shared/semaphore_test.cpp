/*
 * Checks that a semaphore bounds how many threads run at once, and that permits return both
 * through release() and when a Permit leaves its scope.
 */
#include "shared/semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vt {
namespace {

TEST(SemaphoreTest, BoundsConcurrencyAndReturnsPermitsOnEveryPath) {
  auto sem = Semaphore::create(2);
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    Semaphore::Permit permit = sem->acquire();  // taken before the thread starts
    threads.emplace_back([&, p = std::move(permit)]() mutable {
      int now = ++inside;
      int seen = peak.load();
      // A failed exchange reloads seen, so the loop ends once peak is at least now. A plain store
      // could overwrite a higher peak from another thread.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      --inside;
      p.release();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_LE(peak.load(), 2);
  EXPECT_EQ(sem->available(), 2u);
  {
    auto p = sem->acquire();
    EXPECT_EQ(sem->available(), 1u);
  }
  EXPECT_EQ(sem->available(), 2u);
}

}  // namespace
}  // namespace vt
