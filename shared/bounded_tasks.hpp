#pragma once

#include "shared/semaphore.hpp"

#include <cstddef>
#include <functional>

namespace vt {

// Runs `task(i, permit)` for i = 0 .. count-1, in that order, each on a thread of its own and
// at most `concurrency` at a time (0 counts as 1). The permit is taken on the calling thread
// before each thread starts and is given back when the task ends, however it ends. Returns
// when every task has ended. An exception of a task is dropped; it stops neither the other
// tasks nor the caller.
void run_bounded_tasks(size_t count, size_t concurrency,
                       const std::function<void(size_t index, Semaphore::Permit permit)>& task);

}  // namespace vt
