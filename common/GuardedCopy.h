#pragma once

#include <cstddef>

#include "SystemCallResult.h"

// memcpy between views of mapped files that survives a fault of the mapping:
// a file that shrank under us, or a page the disk had no room for. On POSIX
// such a fault is a SIGBUS; while the copy runs it is caught and the copy
// fails with EIO, some bytes copied and some not. The previous SIGBUS handler
// is back when it returns. On Windows the container is opened without
// sharing, so nobody can shrink it; there it is a plain copy.
SystemCallResult CopyGuarded(std::byte* destination, const std::byte* source, std::size_t size);

// The same guard held over many copies, a chunk at a time: its handler is
// set up once, by the first guard of a thread, and taken down by the last,
// so that each copy costs no system call.
class CopyGuard {
 public:
  CopyGuard();
  ~CopyGuard();
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;

  SystemCallResult Copy(std::byte* destination, const std::byte* source, std::size_t size);
};
