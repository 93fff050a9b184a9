#include "OpenedFile.h"

SystemCallResult OpenedFile::Open(const std::wstring& path, AccessProfile profile) {
  Close();
  NativeHandle file = 0;
  const SystemCallResult opened = fileSystem_.OpenExisting(path, profile, file);
  if (opened.Failed()) {
    return opened;
  }
  file_ = file;
  open_ = true;
  path_ = path;
  const SystemCallResult sized = fileSystem_.QuerySize(file_, size_);
  if (sized.Failed()) {
    Close();
  }
  return sized;
}

void OpenedFile::Close() {
  if (open_) {
    // Only read, or flushed by its user before: nothing to lose here.
    fileSystem_.CloseFile(file_);
    open_ = false;
  }
  size_ = 0;
  path_.clear();
}
