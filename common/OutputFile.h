#pragma once

#include <cstddef>
#include <string>

#include "FileSystem.h"
#include "SystemCallResult.h"

// A file the exporter writes: created always, closed at the latest on
// destruction. Close it explicitly to learn whether the close lost anything.
class OutputFile {
 public:
  explicit OutputFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  SystemCallResult Create(const std::wstring& path);
  SystemCallResult Write(const std::byte* data, std::size_t size);
  // Success when nothing was open.
  SystemCallResult Close();

 private:
  FileSystem& fileSystem_;
  NativeHandle file_ = 0;
  bool open_ = false;
};
