#include "../GuardedCopy.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {

// The copy running on this thread, if any; the handler jumps back into it.
thread_local sigjmp_buf* activeCopy = nullptr;

void OnBusError(int /*signal*/) {
  if (activeCopy != nullptr) {
    siglongjmp(*activeCopy, 1);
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
    sigaction(SIGBUS, &previous, nullptr);
    return SystemCallResult::Failure(EIO);
  }
  activeCopy = &jump;
  std::memcpy(destination, source, size);
  activeCopy = nullptr;
  sigaction(SIGBUS, &previous, nullptr);
  return SystemCallResult::Success();
}
