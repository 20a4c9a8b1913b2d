// Worker threads for segment parses; see worker_pool.h.
#include "pack/worker_pool.h"

namespace {

void RunWorker(WorkerPool* pool) {
  ParseScratch scratch;  // each worker's own tables
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    // The condition is tested under the mutex before sleeping, so a task queued while every worker
    // was busy is still picked up.
    pool->wake.wait(lock, [pool] { return pool->stopping || !pool->waiting.empty(); });
    if (pool->waiting.empty()) return;  // stopping, and nothing left
    ParseTask* task = pool->waiting.front();
    pool->waiting.pop_front();
    // Parsing runs unlocked so that workers overlap and the build can keep submitting; the task
    // has left the queue, so no other worker can take it.
    lock.unlock();
    ParseSegment(task->job, pool->settings, scratch);
    lock.lock();
    task->parsed = true;
    // Waiters for different tasks share this condition, so waking just one could wake the wrong
    // one.
    pool->parsed.notify_all();
  }
}

}  // namespace

WorkerPool::~WorkerPool() { StopWorkerPool(*this); }

void StartWorkerPool(WorkerPool& pool, const LevelSettings& settings, unsigned threads) {
  // Joining any earlier workers first lets the settings be written without the lock.
  StopWorkerPool(pool);
  pool.settings = settings;
  pool.stopping = false;
  for (unsigned i = 0; i < threads; i++) pool.threads.emplace_back(RunWorker, &pool);
}

void StopWorkerPool(WorkerPool& pool) {
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.stopping = true;
    // Tasks not started are dropped: a stop before they were waited for ends a failed build.
    pool.waiting.clear();
  }
  // The mutex is released by now, because a worker needs it to leave its wait or record its last
  // task before join can return.
  pool.wake.notify_all();
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
}

void SubmitParse(WorkerPool& pool, ParseTask& task) {
  if (pool.threads.empty()) {
    ParseSegment(task.job, pool.settings, pool.scratch);
    task.parsed = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Cleared before queueing, so a reused task does not look finished from its previous parse.
    task.parsed = false;
    pool.waiting.push_back(&task);
  }
  pool.wake.notify_one();
}

void WaitParsed(WorkerPool& pool, ParseTask& task) {
  if (pool.threads.empty()) return;
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.parsed.wait(lock, [&task] { return task.parsed; });
}

bool IsParsed(WorkerPool& pool, ParseTask& task) {
  if (pool.threads.empty()) return true;
  std::lock_guard<std::mutex> lock(pool.mutex);
  return task.parsed;
}
