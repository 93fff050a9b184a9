#include "../GuardedCopy.h"

#include <cstring>

SystemCallResult CopyGuarded(std::byte* destination, const std::byte* source, std::size_t size) {
  std::memcpy(destination, source, size);
  return SystemCallResult::Success();
}
