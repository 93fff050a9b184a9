/*
 * Copies bytes with a plain memcpy and then reports success; both ranges must be valid for size
 * bytes and must not overlap.
 */
#include "../GuardedCopy.h"

#include <cstring>

CopyGuard::CopyGuard() = default;

CopyGuard::~CopyGuard() = default;

SystemCallResult CopyGuard::Copy(std::byte* destination, const std::byte* source,
                                 std::size_t size) {
  std::memcpy(destination, source, size);
  return SystemCallResult::Success();
}

SystemCallResult CopyGuarded(std::byte* destination, const std::byte* source, std::size_t size) {
  return CopyGuard().Copy(destination, source, size);
}
