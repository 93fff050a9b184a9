#include "PartialOutput.h"

#include <utility>

#include "common/SystemError.h"

std::wstring PartialPathOf(const std::wstring& path) { return path + L".partial"; }

PartialOutput::PartialOutput(FileSystem& fileSystem, std::wstring path)
    : fileSystem_(fileSystem),
      path_(std::move(path)),
      partialPath_(PartialPathOf(path_)),
      file_(fileSystem) {}

PartialOutput::PartialOutput(FileSystem& fileSystem, std::wstring path, std::wstring partialPath)
    : fileSystem_(fileSystem),
      path_(std::move(path)),
      partialPath_(std::move(partialPath)),
      file_(fileSystem) {}

OutputFile::Result PartialOutput::Create() {
  // One left by a run that was cut off is of no use to anyone.
  const OutputFile::Result created = file_.Create(partialPath_);
  created_ = !created;
  return created;
}

OutputFile::Result PartialOutput::Finish() {
  if (auto failed = file_.Flush()) {
    return failed;
  }
  return file_.Close();
}

OutputFile::Result PartialOutput::Keep() {
  // PATH is replaced: the rename refuses an existing name, so the old file
  // goes first, and only when it is a file.
  FileKind kind = FileKind::Other;
  bool replacing = false;
  if (!fileSystem_.QueryKind(path_, kind).Failed()) {
    if (kind != FileKind::Regular) {
      Discard();
      return SystemCallFailure{kMoveFileError, path_, kNotRegularFileCode};
    }
    const SystemCallResult removed = fileSystem_.RemoveFile(path_);
    if (removed.Failed()) {
      Discard();
      return SystemCallFailure{kDeleteFileError, path_, removed.ErrorCode()};
    }
    replacing = true;
  }
  const SystemCallResult renamed = fileSystem_.RenameNoReplace(partialPath_, path_);
  if (renamed.Failed()) {
    // With the old file gone, the partial file holds the only copy: it stays.
    if (replacing) {
      created_ = false;
      return SystemCallFailure{kMoveFileError, partialPath_, renamed.ErrorCode()};
    }
    Discard();
    return SystemCallFailure{kMoveFileError, path_, renamed.ErrorCode()};
  }
  created_ = false;
  fileSystem_.FlushFolder(FolderOfFile(path_));
  return std::nullopt;
}

void PartialOutput::Discard() {
  file_.Close();
  if (created_) {
    fileSystem_.RemoveFile(partialPath_);
    created_ = false;
  }
}
