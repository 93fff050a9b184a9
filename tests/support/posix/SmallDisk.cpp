/*
 * Mounts a tmpfs with a size limit and fills it on request, keeping the mount's errno so that
 * WhyNot() can explain a failure later.
 */
#include "SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

SmallDisk::SmallDisk(std::filesystem::path path, std::uint64_t bytes)
    : path_(std::move(path)), bytes_(bytes) {
  std::filesystem::create_directories(path_);
  const std::string options = "size=" + std::to_string(bytes_);
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  // errno is read straight after mount(), before another call can change it.
  error_ = mounted_ ? 0 : errno;
}

SmallDisk::~SmallDisk() {
  if (mounted_) {
    // Detached even while a file on it is still open.
    umount2(path_.c_str(), MNT_DETACH);
  }
}

std::string SmallDisk::WhyNot() const {
  return "cannot mount a tmpfs of " + std::to_string(bytes_) + " bytes on " + path_.string() +
         " (errno " + std::to_string(error_) + ": " + std::strerror(error_) + ")";
}

void SmallDisk::Fill() const {
  const int filler = open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (filler < 0) {
    return;
  }
  const std::vector<char> page(4096, 'f');
  // A full disk makes write return -1, which ends the loop; a short write still counts as
  // progress.
  while (write(filler, page.data(), page.size()) > 0) {
  }
  close(filler);
}
