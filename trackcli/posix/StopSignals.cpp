#include "../StopSignals.h"

#include <atomic>
#include <csignal>

namespace {

// Set from the handler, on whichever thread the signal lands: the first
// signal's number, 0 until one comes.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

extern "C" void KeepStopSignal(int signal) {
  int none = 0;
  caught.compare_exchange_strong(none, signal);
}

void Watch(int signal, struct sigaction& previous) {
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) {
    previous = now;
    return;
  }
  struct sigaction watch {};
  watch.sa_handler = KeepStopSignal;
  sigemptyset(&watch.sa_mask);
  // Reset after the first, so that a second ends the program; restarted, so
  // that no call in flight fails for the signal's sake.
  watch.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigaction(signal, &watch, &previous);
}

}  // namespace

StopSignalWatch::StopSignalWatch() {
  Watch(SIGINT, previousInterrupt);
  Watch(SIGTERM, previousTerminate);
}

StopSignalWatch::~StopSignalWatch() {
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
}

bool StopRequested() { return caught.load() != 0; }

std::wstring StopRequestName() {
  switch (caught.load()) {
    case 0:
      return L"";
    case SIGINT:
      return L"SIGINT";
    case SIGTERM:
      return L"SIGTERM";
    default:
      return L"signal " + std::to_wstring(caught.load());
  }
}

void EndIfStopRequested() {
  const int signal = caught.load();
  if (signal == 0) {
    return;
  }
  struct sigaction uncaught {};
  uncaught.sa_handler = SIG_DFL;
  sigemptyset(&uncaught.sa_mask);
  sigaction(signal, &uncaught, nullptr);
  raise(signal);
}
