#pragma once

// The task queue of the TAXII server. cpp-httplib gives every connection one task for its
// whole life, so a fixed pool is held up by idle keep-alive connections and slow clients; this
// one starts a thread whenever no thread is free, up to a cap, and lets spare threads end.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vt::taxii {

class ElasticTaskQueue : public httplib::TaskQueue {
 public:
  // `keep` threads stay however long they idle; the others end after `idle_timeout` without work.
  ElasticTaskQueue(size_t keep, size_t max_threads, std::chrono::milliseconds idle_timeout);
  ~ElasticTaskQueue() override;
  ElasticTaskQueue(const ElasticTaskQueue&) = delete;
  ElasticTaskQueue& operator=(const ElasticTaskQueue&) = delete;

  void enqueue(std::function<void()> fn) override;
  // Runs what is queued, then waits for every thread to end.
  void shutdown() override;

  size_t thread_count() const;

 private:
  void work();

  const size_t m_keep;
  const size_t m_max;
  const std::chrono::milliseconds m_idle_timeout;
  mutable std::mutex m_mutex;
  std::condition_variable m_work_ready;
  std::condition_variable m_all_ended;
  std::deque<std::function<void()>> m_jobs;
  size_t m_threads = 0;
  size_t m_idle = 0;
  bool m_shutdown = false;
};

}  // namespace vt::taxii
