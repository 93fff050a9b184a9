#pragma once

#include <cstdint>
#include <string>

#include "common/AccessProfile.h"
#include "common/FileSystem.h"
#include "common/SystemCallResult.h"

// An existing file opened for positioned reads and writes, with the size it
// had when it was opened; closed at the latest on destruction. Nothing of it
// is mapped, so a file that shrinks under it only makes a read come up
// short.
class OpenedFile {
 public:
  explicit OpenedFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~OpenedFile() { Close(); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // Opens the file as the profile says and takes its size; whatever was open
  // before is closed first. On failure nothing is left open.
  SystemCallResult Open(const std::wstring& path, AccessProfile profile);

  bool IsOpen() const { return open_; }
  NativeHandle Handle() const { return file_; }
  std::uint64_t Size() const { return size_; }
  const std::wstring& Path() const { return path_; }

  void Close();

 private:
  FileSystem& fileSystem_;
  NativeHandle file_ = 0;
  bool open_ = false;
  std::uint64_t size_ = 0;
  std::wstring path_;
};
