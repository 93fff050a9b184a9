#pragma once

#include <cstdint>
#include <string>

#include "common/AccessProfile.h"
#include "common/FileSystem.h"
#include "common/SystemCallResult.h"

// An existing file opened with its size, read and written with positioned
// calls, and closed at the latest on destruction.
class OpenFile {
 public:
  explicit OpenFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Opens it and takes its size; a failed size query closes it again.
  SystemCallResult Open(const std::wstring& path, AccessProfile profile) {
    Close();
    NativeHandle file = 0;
    const SystemCallResult opened = fileSystem_.OpenExisting(path, profile, file);
    if (opened.Failed()) {
      return opened;
    }
    file_ = file;
    open_ = true;
    const SystemCallResult sized = fileSystem_.QuerySize(file_, size_);
    if (sized.Failed()) {
      Close();
    }
    return sized;
  }

  void Close() {
    if (open_) {
      fileSystem_.CloseFile(file_);
      open_ = false;
    }
  }

  NativeHandle Handle() const { return file_; }
  std::uint64_t Size() const { return size_; }

 private:
  FileSystem& fileSystem_;
  NativeHandle file_ = 0;
  bool open_ = false;
  std::uint64_t size_ = 0;
};
