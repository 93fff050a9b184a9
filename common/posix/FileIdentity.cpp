#include "common/FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "common/posix/IdentityOf.h"
#include "common/posix/StoredSpelling.h"

namespace {

// On a case-blind file system the shell may have opened the stream through
// another spelling, another inode to the kernel: while the kernel's name of
// it still names it, the identity is that of its entry's own spelling, the
// one the file layer opens.
struct stat StoredStatus(int stream, const struct stat& opened) {
  const std::string link = "/proc/self/fd/" + std::to_string(stream);
  std::string name(PATH_MAX, '\0');
  const ssize_t length = readlink(link.c_str(), name.data(), name.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= name.size() || name[0] != '/') {
    return opened;
  }
  name.resize(static_cast<std::size_t>(length));
  struct stat named {};
  if (stat(name.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return opened;
  }
  struct stat stored {};
  if (stat(StoredSpelling(name, true).c_str(), &stored) != 0 || !S_ISREG(stored.st_mode)) {
    return opened;
  }
  return stored;
}

}  // namespace

std::optional<FileIdentity> StandardStreamIdentity(int stream) {
  struct stat status {};
  if (fstat(stream, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return IdentityOf(StoredStatus(stream, status));
}
