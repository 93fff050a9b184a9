/*
 * Runs one function on a pthread with a chosen stack size. Start puts the function in a heap block
 * that native_ holds until Join has waited for the thread; the destructor joins as well.
 */
#include "common/WorkerThread.h"

#include <pthread.h>

#include <algorithm>
#include <climits>

namespace {

// Reads, checksums, the marker search: a few KiB deep at most, with room for
// the sanitizers' frames.
constexpr std::size_t kStackSize = std::size_t{256} << 10;

void* RunThread(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

struct WorkerThread::Native {
  pthread_t thread{};
  std::function<void()> run;
};

WorkerThread::WorkerThread() = default;
WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> run) {
  auto native = std::make_unique<Native>();
  native->run = std::move(run);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  pthread_attr_setstacksize(&attributes,
                            std::max(kStackSize, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
  // The thread is given the address of run inside the heap block, so moving the unique_ptr below
  // doesn't disturb it.
  const int created = pthread_create(&native->thread, &attributes, RunThread, &native->run);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    return false;
  }
  native_ = std::move(native);
  return true;
}

void WorkerThread::Join() {
  // Empty before a start and after a join, so joining again does nothing.
  if (native_) {
    pthread_join(native_->thread, nullptr);
    native_.reset();
  }
}
