#include "Backup.h"

#include "DurableWrite.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

namespace {

using Status = BackupResult::Status;

BackupResult Failed(const wchar_t* operation, const std::wstring& path,
                    const SystemCallResult& result, bool leftOver = false) {
  return {Status::Failed, {operation, path, result.ErrorCode()}, leftOver};
}

// The backup is written under this name and renamed only once it is whole,
// so that a backup cut off by a kill never passes for a good one.

// Whether a file of that name is there; a failed query other than "no such
// file" is a failure of its own.
std::optional<BackupResult> RefuseIfThere(FileSystem& fileSystem, const std::wstring& backupPath) {
  FileKind kind = FileKind::Other;
  const SystemCallResult queried = fileSystem.QueryKind(backupPath, kind);
  if (!queried.Failed()) {
    return BackupResult{Status::AlreadyThere, {}};
  }
  if (!IsMissingFile(queried.ErrorCode())) {
    return Failed(kFileOpenError, backupPath, queried);
  }
  return std::nullopt;
}

// Creates the partial file; one left by a run that was killed is ours and
// incomplete, so it is replaced.
SystemCallResult CreatePartial(FileSystem& fileSystem, const std::wstring& path,
                               NativeHandle& file) {
  SystemCallResult created = fileSystem.CreateNew(path, file);
  FileKind kind = FileKind::Other;
  if (created.Failed() && !fileSystem.QueryKind(path, kind).Failed() && kind == FileKind::Regular &&
      !fileSystem.RemoveFile(path).Failed()) {
    created = fileSystem.CreateNew(path, file);
  }
  return created;
}

}  // namespace

std::wstring PartialPath(const std::wstring& backupPath) { return backupPath + L".partial"; }

std::wstring BackupPath(const std::wstring& containerPath) { return containerPath + L".bak"; }

BackupResult WriteBackup(FileSystem& fileSystem, const std::wstring& backupPath,
                         const std::byte* bytes, std::uint32_t size) {
  if (const auto refused = RefuseIfThere(fileSystem, backupPath)) {
    return *refused;
  }
  const std::wstring partial = PartialPath(backupPath);
  NativeHandle file = 0;
  const SystemCallResult created = CreatePartial(fileSystem, partial, file);
  if (created.Failed()) {
    return Failed(kFileCreateError, partial, created);
  }
  const std::optional<FailedStep> ended =
      FlushAndClose(fileSystem, file, fileSystem.Write(file, bytes, size));
  SystemCallResult failed = ended ? ended->result : SystemCallResult::Success();
  const wchar_t* failedText = ended ? ended->operation : kFileWriteError;
  std::wstring failedPath = partial;
  if (!failed.Failed()) {
    // Fails rather than replaces if a backup appeared meanwhile.
    failed = fileSystem.RenameNoReplace(partial, backupPath);
    failedText = kMoveFileError;
    failedPath = backupPath;
  }
  if (failed.Failed()) {
    const bool removed = !fileSystem.RemoveFile(partial).Failed();
    return Failed(failedText, failedPath, failed, !removed);
  }
  const SystemCallResult durable = fileSystem.FlushFolder(FolderOfFile(backupPath));
  if (durable.Failed()) {
    return Failed(kFlushFileBuffersError, FolderOfFile(backupPath), durable);
  }
  return {Status::Written, {}};
}

BackupResult CheckBackupWouldBeWritten(FileSystem& fileSystem, const std::wstring& backupPath) {
  if (const auto refused = RefuseIfThere(fileSystem, backupPath)) {
    return *refused;
  }
  // Only a file made and removed tells that the folder takes one.
  const std::wstring partial = PartialPath(backupPath);
  NativeHandle file = 0;
  const SystemCallResult created = CreatePartial(fileSystem, partial, file);
  if (created.Failed()) {
    return Failed(kFileCreateError, partial, created);
  }
  fileSystem.CloseFile(file);
  const SystemCallResult removed = fileSystem.RemoveFile(partial);
  if (removed.Failed()) {
    return Failed(kDeleteFileError, partial, removed, true);
  }
  return {Status::WouldBeWritten, {}};
}
