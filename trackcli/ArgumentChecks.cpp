/*
 * Checks operands by asking the file system what kind of thing a path is, and returns the
 * complaint as text, or nothing when the operand may be used.
 */
#include "ArgumentChecks.h"

#include "FailureText.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

std::optional<std::wstring> CheckFolderOperand(FileSystem& fileSystem, const std::wstring& folder) {
  FileKind kind = FileKind::Other;
  const SystemCallResult queried = fileSystem.QueryKind(folder, kind);
  if (queried.Failed()) {
    // The system's code is kept in the line.
    return FailureLine({kFileOpenError, folder, queried.ErrorCode()}) + L": no such folder";
  }
  if (kind != FileKind::Directory) {
    return folder + L": not a folder";
  }
  return std::nullopt;
}

std::optional<std::wstring> CheckContainerOperand(FileSystem& fileSystem,
                                                  const std::wstring& container) {
  FileKind kind = FileKind::Other;
  // A failed query counts as no complaint here, unlike for a folder, so kind is only judged after
  // a successful query.
  if (fileSystem.QueryKind(container, kind).Failed() || kind == FileKind::Regular) {
    return std::nullopt;
  }
  return container + (kind == FileKind::Directory
                          ? L": a folder, not a container file"
                          : L": not a regular file (a FIFO or a device), not a container file");
}
