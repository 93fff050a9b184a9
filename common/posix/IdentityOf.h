#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "common/FileIdentity.h"

// What a stat record says of a file; the path is the caller's to fill.
inline FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.names = static_cast<std::uint64_t>(status.st_nlink);
  return identity;
}
