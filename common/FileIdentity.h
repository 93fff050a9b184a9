#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a file is, whichever name reached it: the device and inode on POSIX,
// the volume serial number and file index on Windows.
struct FileIdentity {
  // Its own full path: every symbolic link resolved, on Windows the handle's
  // final path (long names, the stored case, no trailing dots or spaces). On
  // POSIX a byte that is no UTF-8 is kept as U+DC80 + byte, which the path
  // calls take back to that byte. Empty when asked of a path or a stream.
  std::wstring path;
  // Nothing where the system cannot tell it for a handle (Wine, for a stream
  // a POSIX process handed down): the index alone decides then, which can
  // only refuse too much, never too little.
  std::optional<std::uint64_t> volume;
  std::uint64_t index = 0;
  std::uint64_t names = 0;  // its hard links

  bool SameFile(const FileIdentity& other) const {
    return index == other.index && (!volume || !other.volume || *volume == *other.volume);
  }
};

// The identity of the file behind a standard stream (0 input, 1 output,
// 2 error); nothing when the stream is no file of a disk (a terminal, a pipe,
// a console, or none at all).
std::optional<FileIdentity> StandardStreamIdentity(int stream);
