#pragma once

#include <cstdint>

// The platform's error code of a failed call (GetLastError on Windows, errno
// elsewhere), taken at once after the call failed.
using SystemErrorCode = std::uint32_t;

// Our own code for a path that is there but is no regular file (a folder, a
// FIFO, a device). Bit 29 marks a code as the application's own on Windows,
// and errno values never come near it.
inline constexpr SystemErrorCode kNotRegularFileCode = 0x20000001;
// Ours too: the file is not as this program left it or checked it a moment
// before (bytes read again differ, its size shrank), so another program
// changed it in between.
inline constexpr SystemErrorCode kChangedByAnotherProgramCode = 0x20000002;
// Ours too: the system cannot tell an open file's own path, which every
// name of it leads to (no /proc in a bare chroot).
inline constexpr SystemErrorCode kOwnPathUnknownCode = 0x20000003;

class SystemCallResult {
 public:
  static SystemCallResult Success() { return SystemCallResult(false, 0); }
  static SystemCallResult Failure(SystemErrorCode code) { return SystemCallResult(true, code); }

  bool Failed() const { return failed_; }
  SystemErrorCode ErrorCode() const { return code_; }

 private:
  SystemCallResult(bool failed, SystemErrorCode code) : failed_(failed), code_(code) {}

  bool failed_;
  SystemErrorCode code_;
};
