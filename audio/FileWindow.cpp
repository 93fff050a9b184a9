/*
 * Serves reads from one buffer, refilled by a positioned read whenever the position lies outside
 * it. A seek only moves the position, so going back within the buffered stretch costs no file
 * access. The first failure is kept and makes later reads return nothing, which callers must tell
 * from a normal end through Failure.
 */
#include "FileWindow.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "KovsStream.h"
#include "common/SystemError.h"

namespace {

// Large enough that a decoder's small reads cost no system call each.
constexpr std::size_t kBufferSize = 256 * 1024;

}  // namespace

FileWindow::FileWindow(FileSystem& fileSystem, NativeHandle file, std::wstring path,
                       std::uint64_t base, std::uint64_t length, bool mask)
    : fileSystem_(fileSystem),
      file_(file),
      path_(std::move(path)),
      base_(base),
      length_(length),
      mask_(mask) {}

std::size_t FileWindow::Read(std::byte* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size && position_ < length_ && !failure_) {
    // The buffer starts with size 0, so the first read always fills it.
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferSize_) {
      buffer_.resize(kBufferSize);
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, length_ - position_));
      const SystemCallResult read =
          fileSystem_.ReadAt(file_, base_ + position_, buffer_.data(), wanted);
      if (read.Failed()) {
        failure_ = SystemCallFailure{kFileReadError, path_, read.ErrorCode()};
        break;
      }
      bufferStart_ = position_;
      bufferSize_ = wanted;
      if (mask_) {
        // Unmasked once per fill, by the offset within the window; base_ must therefore point at
        // the first Ogg byte, not at the header.
        ApplyKovsMask(std::span(buffer_.data(), bufferSize_), bufferStart_);
      }
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
    const std::size_t piece = std::min(size - done, bufferSize_ - offset);
    std::memcpy(data + done, buffer_.data() + offset, piece);
    done += piece;
    position_ += piece;
  }
  return done;
}
