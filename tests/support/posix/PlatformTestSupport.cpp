/*
 * Supplies the POSIX side of the platform test helpers. A lock or an immutable flag lasts as long
 * as the object returned for it, whose destructor takes it away.
 */
#include "../PlatformTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// An flock lock belongs to the open file description, so a second open of the same file conflicts
// with it even within this process. Closing the descriptor releases it.
class FlockHolder final : public ExclusiveHolder {
 public:
  explicit FlockHolder(const std::filesystem::path& path)
      : descriptor_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ >= 0) {
      flock(descriptor_, LOCK_EX);
    }
  }
  ~FlockHolder() override {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
  }

 private:
  int descriptor_;
};

int RunChattr(const char* flag, const std::filesystem::path& path) {
  const std::string command =
      std::string("chattr ") + flag + " '" + path.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

class ChattrImmutable final : public ImmutableFile {
 public:
  explicit ChattrImmutable(std::filesystem::path path) : path_(std::move(path)) {}
  ~ChattrImmutable() override { RunChattr("-i", path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace

const PlatformErrorCodes& ErrorCodes() {
  static const PlatformErrorCodes codes{ENOENT, ENOENT,  EWOULDBLOCK, EINVAL,
                                        EEXIST, ENOTDIR, EBADF,       EIO};
  return codes;
}

std::unique_ptr<ExclusiveHolder> HoldExclusively(const std::filesystem::path& path) {
  return std::make_unique<FlockHolder>(path);
}

std::unique_ptr<ImmutableFile> MakeImmutable(const std::filesystem::path& path) {
  // The object is made only once the flag is set, so a null result leaves nothing to undo.
  if (RunChattr("+i", path) != 0) {
    return nullptr;
  }
  return std::make_unique<ChattrImmutable>(path);
}
