// Threads that parse segments of the solid stream (segment_parse.h) while the build reads files
// and writes what is parsed. Jobs start in the order given; the build waits for each in the order
// it writes them. With no threads, a job is parsed when it is given, on the caller's thread.
//
// Build side only (the setup never links pack/), so plain std::thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/segment_parse.h"

struct ParseTask {
  SegmentJob job;
  bool parsed = false;  // written under the pool's mutex
};

struct WorkerPool {
  LevelSettings settings;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable wake;    // a task is waiting, or the pool stops
  std::condition_variable parsed;  // a task is parsed
  std::deque<ParseTask*> waiting;
  bool stopping = false;
  ParseScratch scratch;            // the caller's, when there are no threads

  ~WorkerPool();                   // stops the threads
};

// Starts `threads` workers (0: parse on the caller's thread).
void StartWorkerPool(WorkerPool& pool, const LevelSettings& settings, unsigned threads);
// Lets the workers finish the tasks they are parsing, drops those not started, and ends them.
void StopWorkerPool(WorkerPool& pool);
// Queues a task (or parses it now, without threads); it must stay where it is until parsed.
void SubmitParse(WorkerPool& pool, ParseTask& task);
// Waits until the task is parsed.
void WaitParsed(WorkerPool& pool, ParseTask& task);
// Whether it is, without waiting.
bool IsParsed(WorkerPool& pool, ParseTask& task);
