#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SystemCallResult.h"

// What tells one file from every other, whatever name or link reaches it:
// the device and inode on POSIX, the volume serial number and file index on
// Windows.
struct FileIdentity {
  // Nothing where the system cannot tell it for a handle (Wine, for a stream
  // a POSIX process handed down): the index alone decides then, which can
  // only refuse too much, never too little.
  std::optional<std::uint64_t> volume;
  std::uint64_t index = 0;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.index == b.index && (!a.volume || !b.volume || *a.volume == *b.volume);
}

// The identity of the file the path names now, links followed; fails when
// nothing is there.
SystemCallResult QueryFileIdentity(const std::wstring& path, FileIdentity& identity);

// The identity of the file behind a standard stream (0 input, 1 output,
// 2 error); nothing when the stream is no file of a disk (a terminal, a pipe,
// a console, or none at all).
std::optional<FileIdentity> StandardStreamIdentity(int stream);
