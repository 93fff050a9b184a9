#include "Backup.h"

#include "SystemErrorText.h"
#include "common/SystemError.h"

std::wstring BackupPath(const std::wstring& containerPath) { return containerPath + L".bak"; }

BackupResult WriteBackup(FileSystem& fileSystem, const std::wstring& backupPath,
                         const std::byte* bytes, std::uint32_t size) {
  using Status = BackupResult::Status;
  NativeHandle file = 0;
  const SystemCallResult created = fileSystem.CreateNew(backupPath, file);
  if (created.Failed()) {
    return {Status::Failed, {kFileCreateError, backupPath, created.ErrorCode()}};
  }
  SystemCallResult failed = fileSystem.Write(file, bytes, size);
  const wchar_t* failedText = kFileWriteError;
  if (!failed.Failed()) {
    failed = fileSystem.FlushFile(file);
    failedText = kFlushFileBuffersError;
  }
  fileSystem.CloseFile(file);
  if (failed.Failed()) {
    // A part-written backup would pass for a good one and block the next try.
    const bool removed = !fileSystem.RemoveFile(backupPath).Failed();
    return {Status::Failed, {failedText, backupPath, failed.ErrorCode()}, !removed};
  }
  return {Status::Written, {}};
}

BackupResult CheckBackupWouldBeWritten(FileSystem& fileSystem, const std::wstring& backupPath) {
  using Status = BackupResult::Status;
  NativeHandle file = 0;
  const SystemCallResult opened =
      fileSystem.OpenExisting(backupPath, AccessProfile::ReadStreamFile, file);
  if (!opened.Failed()) {
    fileSystem.CloseFile(file);
    return {Status::AlreadyThere, {}};
  }
  if (!IsMissingFile(opened.ErrorCode())) {
    return {Status::Failed, {kFileOpenError, backupPath, opened.ErrorCode()}};
  }
  return {Status::WouldBeWritten, {}};
}
