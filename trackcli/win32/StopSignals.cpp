#include "../StopSignals.h"

#include <windows.h>

#include <atomic>

namespace {

// Set from the handler, which the system runs on a thread of its own: the
// first event plus one, 0 until one comes.
std::atomic<DWORD> caught{0};

BOOL WINAPI KeepStopEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  DWORD none = 0;
  // The second goes on to the default handler, which ends the program.
  return caught.compare_exchange_strong(none, event + 1) ? TRUE : FALSE;
}

}  // namespace

StopSignalWatch::StopSignalWatch() { SetConsoleCtrlHandler(KeepStopEvent, TRUE); }

StopSignalWatch::~StopSignalWatch() { SetConsoleCtrlHandler(KeepStopEvent, FALSE); }

bool StopRequested() { return caught.load() != 0; }

std::wstring StopRequestName() {
  switch (caught.load()) {
    case 0:
      return L"";
    case CTRL_C_EVENT + 1:
      return L"Ctrl-C";
    default:
      return L"Ctrl-Break";
  }
}

void EndIfStopRequested() {
  if (caught.load() != 0) {
    // What the system's own handler ends a program with.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}
