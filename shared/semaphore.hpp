#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace vt {

// A counting semaphore (mutex and condition variable). Permits are RAII values: a permit is
// given back when it is destroyed, however the task that holds it ends.
class Semaphore : public std::enable_shared_from_this<Semaphore> {
 public:
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : m_sem(std::move(other.m_sem)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        m_sem = std::move(other.m_sem);
      }
      return *this;
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    bool held() const { return m_sem != nullptr; }
    void release() {
      if (m_sem) {
        m_sem->give_back();
        m_sem.reset();
      }
    }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<Semaphore> sem) : m_sem(std::move(sem)) {}
    std::shared_ptr<Semaphore> m_sem;
  };

  // Semaphores live in shared_ptrs so a permit can outlive the scope that made it.
  static std::shared_ptr<Semaphore> create(size_t permits) {
    return std::shared_ptr<Semaphore>(new Semaphore(permits));
  }

  // Waits without a time limit for one permit.
  Permit acquire() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_available > 0; });
    --m_available;
    return Permit(shared_from_this());
  }

  size_t available() const {
    std::lock_guard lock(m_mutex);
    return m_available;
  }

 private:
  explicit Semaphore(size_t permits) : m_available(permits) {}
  void give_back() {
    {
      std::lock_guard lock(m_mutex);
      ++m_available;
    }
    m_cv.notify_one();
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  size_t m_available;
};

}  // namespace vt
