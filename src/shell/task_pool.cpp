/*
 * Runs background functions either on a small shared pool or on a thread of their own.
 * spawn_task() queues work that pool workers take in order of arrival, while spawn_long_task()
 * bypasses the queue; both go through run_guarded(), because an exception leaving a thread would
 * terminate the process.
 */
#include "shell/task_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::shell {

namespace {

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tavrolin: a background task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Tavrolin: a background task failed\n");
  }
}

// Workers start on first use and live as long as the process; the process
// ends through exit(), which does not wait for them.
class Pool {
 public:
  void push(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock, so two first callers cannot both start the workers.
      if (workers_.empty()) start();
      queue_.push_back(std::move(fn));
    }
    ready_.notify_one();
  }

 private:
  void start() {
    // hardware_concurrency() may return 0 when unknown, which becomes 2 workers; 16 cores give 8.
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned i = 0; i < count; ++i) {
      workers_.emplace_back([this] { work(); });
      // Destroying a joinable std::thread terminates the process. The detached handles stay in the
      // vector only to show that the pool has started.
      workers_.back().detach();
    }
  }
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released, so other workers can take tasks and a task can itself call
      // spawn_task().
      run_guarded(fn);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
};

Pool& pool() {
  static Pool* instance = new Pool();  // never destroyed: workers outlive static destruction
  return *instance;
}

}  // namespace

void spawn_task(std::function<void()> fn) { pool().push(std::move(fn)); }

void spawn_long_task(std::function<void()> fn) {
  std::thread([fn = std::move(fn)] { run_guarded(fn); }).detach();
}

}  // namespace tv::shell
