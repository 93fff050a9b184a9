#include "OutputFile.h"

SystemCallResult OutputFile::Create(const std::wstring& path) {
  Close();
  NativeHandle file = 0;
  const SystemCallResult created = fileSystem_.CreateOutput(path, file);
  if (!created.Failed()) {
    file_ = file;
    open_ = true;
  }
  return created;
}

SystemCallResult OutputFile::Write(const std::byte* data, std::size_t size) {
  return fileSystem_.Write(file_, data, size);
}

SystemCallResult OutputFile::Close() {
  if (!open_) {
    return SystemCallResult::Success();
  }
  open_ = false;
  return fileSystem_.CloseFile(file_);
}
