/*
 * A fixed set of jthreads that take tasks from one shared deque under one mutex, oldest first;
 * spawn appends and wakes one worker. On destruction every thread is asked to stop, the sleepers
 * are woken and the threads are joined.
 */
#include "platform/gtk/worker_pool.h"

#include <algorithm>

namespace velmora::gtk {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

WorkerPool::~WorkerPool() {
  for (auto& thread : threads_) thread.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::work(std::stop_token stop) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The stop-aware wait returns false only once a stop is requested and the queue is empty, so
      // a stopping worker still takes tasks that remain.
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

// For example, 8 hardware threads give 4 workers, and 0 (count unknown) gives 2.
WorkerPool& shared_run_time() {
  // Never destroyed: tasks may still be queued while the process ends from the event loop.
  static auto* pool =
      new WorkerPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
  return *pool;
}

}  // namespace velmora::gtk
