#include "common/WorkerThread.h"

#include <system_error>
#include <thread>

// A Windows thread reserves its stack's address space and commits it as it
// grows: the default costs nothing that is not used.
struct WorkerThread::Native {
  std::thread thread;
};

WorkerThread::WorkerThread() = default;
WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> run) {
  try {
    native_ = std::make_unique<Native>(Native{std::thread(std::move(run))});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WorkerThread::Join() {
  if (native_) {
    native_->thread.join();
    native_.reset();
  }
}
