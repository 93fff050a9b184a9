/*
 * Moves whole byte ranges through a descriptor by repeating write, pwrite or pread. The public
 * functions differ only in the call their lambda makes and in the error they supply for a call
 * that moves nothing, while the shared loop keeps the count. A failure does not tell how many
 * bytes were moved before it.
 */
#include "common/posix/AllBytes.h"

#include <unistd.h>

#include <cerrno>

namespace {

// The one loop: step(done, left) moves up to left bytes after the first done
// and returns the count, or -1 with errno set.
template <typename Step>
SystemCallResult UntilEveryByteIsMoved(std::size_t size, SystemErrorCode nothingMoved, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t moved = step(done, size - done);
    if (moved < 0) {
      if (errno == EINTR) {
        // Nothing was moved, so done stands and the same range is asked for again.
        continue;
      }
      return SystemCallResult::Failure(static_cast<SystemErrorCode>(errno));
    }
    // Zero sets no errno and asking again might never end, so the caller's code is returned.
    if (moved == 0) {
      return SystemCallResult::Failure(nothingMoved);
    }
    done += static_cast<std::size_t>(moved);
  }
  return SystemCallResult::Success();
}

off_t At(std::uint64_t offset, std::size_t done) {
  return static_cast<off_t>(offset + static_cast<std::uint64_t>(done));
}

}  // namespace

SystemCallResult WriteAllBytes(int descriptor, const std::byte* data, std::size_t size) {
  return UntilEveryByteIsMoved(size, ENOSPC, [&](std::size_t done, std::size_t left) {
    return write(descriptor, data + done, left);
  });
}

SystemCallResult WriteAllBytesAt(int descriptor, std::uint64_t offset, const std::byte* data,
                                 std::size_t size) {
  return UntilEveryByteIsMoved(size, ENOSPC, [&](std::size_t done, std::size_t left) {
    return pwrite(descriptor, data + done, left, At(offset, done));
  });
}

SystemCallResult ReadAllBytesAt(int descriptor, std::uint64_t offset, std::byte* data,
                                std::size_t size) {
  return UntilEveryByteIsMoved(size, EIO, [&](std::size_t done, std::size_t left) {
    return pread(descriptor, data + done, left, At(offset, done));
  });
}
