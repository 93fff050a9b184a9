#include "common/FileIdentity.h"

#include <sys/stat.h>

std::optional<FileIdentity> StandardStreamIdentity(int stream) {
  struct stat status {};
  if (fstat(stream, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.names = static_cast<std::uint64_t>(status.st_nlink);
  return identity;
}
