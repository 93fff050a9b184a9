#include "../GuardedCopy.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {

// The copy running on this thread, if any; the handler jumps back into it.
// volatile: nothing the compiler sees reads it between the copy's arming and
// disarming, and an optimised build would drop the store that arms it.
thread_local sigjmp_buf* volatile activeCopy = nullptr;

// Keeps the compiler from moving the copy's loads and stores across the
// arming or the disarming of the guard.
void SignalFence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void OnBusError(int /*signal*/) {
  sigjmp_buf* const copy = activeCopy;
  if (copy != nullptr) {
    siglongjmp(*copy, 1);
  }
  // Not one of our copies: let the fault kill the process as it would have.
  std::signal(SIGBUS, SIG_DFL);
}

}  // namespace

SystemCallResult CopyGuarded(std::byte* destination, const std::byte* source, std::size_t size) {
  struct sigaction guard {};
  guard.sa_handler = OnBusError;
  sigemptyset(&guard.sa_mask);
  struct sigaction previous {};
  if (sigaction(SIGBUS, &guard, &previous) != 0) {
    return SystemCallResult::Failure(static_cast<SystemErrorCode>(errno));
  }
  sigjmp_buf jump;
  // The signal mask is saved too, so SIGBUS is unblocked again after the jump.
  if (sigsetjmp(jump, 1) != 0) {
    activeCopy = nullptr;
    SignalFence();
    sigaction(SIGBUS, &previous, nullptr);
    return SystemCallResult::Failure(EIO);
  }
  activeCopy = &jump;
  SignalFence();
  std::memcpy(destination, source, size);
  SignalFence();
  activeCopy = nullptr;
  sigaction(SIGBUS, &previous, nullptr);
  return SystemCallResult::Success();
}
