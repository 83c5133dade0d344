#include "engine/taxii/worker_pool.hpp"

#include <thread>

namespace vt::taxii {

ElasticTaskQueue::ElasticTaskQueue(size_t keep, size_t max_threads, std::chrono::milliseconds idle_timeout)
    : m_keep(keep), m_max(max_threads < 1 ? 1 : max_threads), m_idle_timeout(idle_timeout) {}

ElasticTaskQueue::~ElasticTaskQueue() {
  shutdown();
}

void ElasticTaskQueue::enqueue(std::function<void()> fn) {
  std::unique_lock lock(m_mutex);
  m_jobs.push_back(std::move(fn));
  // Idle threads may already be promised to jobs queued before this one.
  if (m_idle >= m_jobs.size() || m_threads >= m_max) {
    m_work_ready.notify_one();
    return;
  }
  ++m_threads;
  lock.unlock();
  try {
    std::thread([this] { work(); }).detach();
  } catch (...) {
    // No thread to be had: the job waits for a running one.
    std::lock_guard again(m_mutex);
    --m_threads;
  }
}

void ElasticTaskQueue::work() {
  std::unique_lock lock(m_mutex);
  while (true) {
    if (m_jobs.empty()) {
      if (m_shutdown) {
        break;
      }
      ++m_idle;
      bool woken = m_work_ready.wait_for(lock, m_idle_timeout, [&] { return !m_jobs.empty() || m_shutdown; });
      --m_idle;
      if (!woken && m_threads > m_keep) {
        break;
      }
      continue;
    }
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A connection's task never takes the server down.
    }
    lock.lock();
  }
  --m_threads;
  if (m_threads == 0) {
    m_all_ended.notify_all();
  }
}

void ElasticTaskQueue::shutdown() {
  std::unique_lock lock(m_mutex);
  m_shutdown = true;
  m_work_ready.notify_all();
  m_all_ended.wait(lock, [&] { return m_threads == 0; });
}

size_t ElasticTaskQueue::thread_count() const {
  std::lock_guard lock(m_mutex);
  return m_threads;
}

}  // namespace vt::taxii
