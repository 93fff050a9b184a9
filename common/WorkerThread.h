#pragma once

#include <functional>
#include <memory>

// A thread for work that needs little stack, made with a small one: a few
// run beside a command whose address space may be bounded (ulimit -v), where
// each default stack would take 8 MiB of it.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();  // joins
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False, and no thread, when the system gives none.
  bool Start(std::function<void()> run);
  void Join();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};
