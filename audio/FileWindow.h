#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/FileSystem.h"
#include "common/SystemCallFailure.h"

// A range of an open file read as a stream of its own, for the audio
// libraries' callbacks: a position, seeks within the range, reads through a
// buffer with positioned reads, so several windows may share one handle on
// several threads. With mask set, the range is a KOVS stream's Ogg data and
// reads come back unmasked. A failed read ends the stream and is kept.
class FileWindow {
 public:
  FileWindow(FileSystem& fileSystem, NativeHandle file, std::wstring path, std::uint64_t base,
             std::uint64_t length, bool mask);

  std::uint64_t Length() const { return length_; }
  std::uint64_t Position() const { return position_; }
  // Clamped to the range.
  void Seek(std::uint64_t position) { position_ = position < length_ ? position : length_; }
  // Up to size bytes from the position; fewer only at the end or after a
  // failed read.
  std::size_t Read(std::byte* data, std::size_t size);
  const std::optional<SystemCallFailure>& Failure() const { return failure_; }

 private:
  FileSystem& fileSystem_;
  NativeHandle file_;
  std::wstring path_;
  std::uint64_t base_;
  std::uint64_t length_;
  bool mask_;
  std::uint64_t position_ = 0;
  std::vector<std::byte> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferSize_ = 0;
  std::optional<SystemCallFailure> failure_;
};
