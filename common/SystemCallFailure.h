#pragma once

#include <string>

#include "SystemCallResult.h"

// A system call that failed, as a command reports it: the operation's fixed
// text (kFileOpenError and the like), the file or folder it concerns, and the
// code the call gave.
struct SystemCallFailure {
  std::wstring operation;
  std::wstring path;
  SystemErrorCode code = 0;

  bool operator==(const SystemCallFailure&) const = default;
};
