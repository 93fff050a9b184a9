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

// The guards alive on this thread, the handler they replaced, and whether
// setting theirs up failed.
thread_local int guards = 0;
thread_local struct sigaction previousHandler {};
thread_local int installError = 0;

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

CopyGuard::CopyGuard() {
  if (guards++ > 0) {
    return;
  }
  struct sigaction guard {};
  guard.sa_handler = OnBusError;
  sigemptyset(&guard.sa_mask);
  // SIGBUS stays unblocked in the handler, so the jump out of it needs no
  // saved signal mask, and the copy no system call to save one.
  guard.sa_flags = SA_NODEFER;
  installError = sigaction(SIGBUS, &guard, &previousHandler) == 0 ? 0 : errno;
}

CopyGuard::~CopyGuard() {
  if (--guards == 0 && installError == 0) {
    sigaction(SIGBUS, &previousHandler, nullptr);
  }
}

SystemCallResult CopyGuard::Copy(std::byte* destination, const std::byte* source,
                                 std::size_t size) {
  if (installError != 0) {
    return SystemCallResult::Failure(static_cast<SystemErrorCode>(installError));
  }
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    activeCopy = nullptr;
    SignalFence();
    return SystemCallResult::Failure(EIO);
  }
  activeCopy = &jump;
  SignalFence();
  std::memcpy(destination, source, size);
  SignalFence();
  activeCopy = nullptr;
  return SystemCallResult::Success();
}

SystemCallResult CopyGuarded(std::byte* destination, const std::byte* source, std::size_t size) {
  CopyGuard guard;
  return guard.Copy(destination, source, size);
}
