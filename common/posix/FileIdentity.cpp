#include "common/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/Utf8.h"

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

SystemCallResult QueryFileIdentity(const std::wstring& path, FileIdentity& identity) {
  struct stat status {};
  if (stat(ToUtf8(path).c_str(), &status) != 0) {
    return SystemCallResult::Failure(static_cast<SystemErrorCode>(errno));
  }
  identity = IdentityOf(status);
  return SystemCallResult::Success();
}

std::optional<FileIdentity> StandardStreamIdentity(int stream) {
  struct stat status {};
  if (fstat(stream, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return IdentityOf(status);
}
