#include "shared/bounded_tasks.hpp"

#include <atomic>
#include <list>
#include <memory>
#include <system_error>
#include <thread>

namespace vt {
namespace {

struct RunningTask {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Joins every task on the way out, also when the spawning loop is left by an exception.
struct JoinAll {
  std::list<RunningTask>& running;
  ~JoinAll() {
    for (auto& t : running) {
      t.thread.join();
    }
  }
};

// Joins the tasks that have finished, so a long list does not keep ended threads around.
void reap_finished(std::list<RunningTask>& running) {
  for (auto it = running.begin(); it != running.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = running.erase(it);
    } else {
      ++it;
    }
  }
}

void run_guarded(const std::function<void(size_t, Semaphore::Permit)>& task, size_t index,
                 Semaphore::Permit permit) noexcept {
  try {
    task(index, std::move(permit));
  } catch (...) {
    // A task that ends abnormally is dropped like any other outcome.
  }
}

}  // namespace

void run_bounded_tasks(size_t count, size_t concurrency,
                       const std::function<void(size_t index, Semaphore::Permit permit)>& task) {
  auto semaphore = Semaphore::create(concurrency == 0 ? 1 : concurrency);
  std::list<RunningTask> running;
  JoinAll join_all{running};
  for (size_t i = 0; i < count; ++i) {
    // The permit lives in a shared slot, so it survives a thread that cannot be started.
    auto slot = std::make_shared<Semaphore::Permit>(semaphore->acquire());
    reap_finished(running);
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([&task, i, slot, done]() noexcept {
        run_guarded(task, i, std::move(*slot));
        done->store(true);
      });
      running.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
      // No thread to be had: run this task here rather than lose it.
      run_guarded(task, i, std::move(*slot));
    }
  }
}

}  // namespace vt
