#include "common/FileIdentity.h"

#include <sys/stat.h>

#include "common/posix/IdentityOf.h"

std::optional<FileIdentity> StandardStreamIdentity(int stream) {
  struct stat status {};
  if (fstat(stream, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return IdentityOf(status);
}
