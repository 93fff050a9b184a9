#pragma once

#include <string>

#include "SystemCallResult.h"

inline constexpr wchar_t kNotRegularFileFinding[] =
    L"not a regular file (a folder, a FIFO or a device)";
inline constexpr wchar_t kChangedByAnotherProgramFinding[] =
    L"another program changed it meanwhile";
inline constexpr wchar_t kOwnPathUnknownFinding[] =
    L"its real path cannot be read: /proc is not mounted here, and it is through /proc/self/fd "
    L"that the file opened tells its own name and so where its journal lies. Mount it (in a "
    L"chroot: mount -t proc proc /proc) or run the command outside the chroot";

// What the program found itself behind one of its own codes
// (kNotRegularFileCode, kChangedByAnotherProgramCode, kOwnPathUnknownCode): no
// system call gave such a code, so there is no system error to show a number
// for. Null for a code the system gave.
inline const wchar_t* OwnFinding(SystemErrorCode code) {
  switch (code) {
    case kNotRegularFileCode:
      return kNotRegularFileFinding;
    case kChangedByAnotherProgramCode:
      return kChangedByAnotherProgramFinding;
    case kOwnPathUnknownCode:
      return kOwnPathUnknownFinding;
    default:
      return nullptr;
  }
}

// The description of an error code, on one line without a line end: the
// program's own finding for its own codes, else the system's text
// (FormatMessage's on Windows, strerror's elsewhere).
std::wstring DescribeSystemError(SystemErrorCode code);

// Whether a failed open means there is no such file (or no such folder), as
// opposed to a file that is there but cannot be read.
bool IsMissingFile(SystemErrorCode code);

// Whether a failed open means another program holds the file (its lock, or
// its handle without sharing).
bool IsInUse(SystemErrorCode code);

// Whether a failure means a name is longer than its file system allows.
bool IsNameTooLong(SystemErrorCode code);
