#include "Backup.h"

#include <algorithm>

#include "common/OutputFile.h"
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
OutputFile::Result CreatePartial(FileSystem& fileSystem, OutputFile& file,
                                 const std::wstring& path) {
  OutputFile::Result failed = file.CreateNew(path);
  FileKind kind = FileKind::Other;
  if (failed && !fileSystem.QueryKind(path, kind).Failed() && kind == FileKind::Regular &&
      !fileSystem.RemoveFile(path).Failed()) {
    failed = file.CreateNew(path);
  }
  return failed;
}

// Refuses a backup already there, else creates the partial file: what
// stopped it, or nothing once file is open.
std::optional<BackupResult> StartPartial(FileSystem& fileSystem, const std::wstring& backupPath,
                                         OutputFile& file) {
  if (const auto refused = RefuseIfThere(fileSystem, backupPath)) {
    return *refused;
  }
  if (const OutputFile::Result failed = CreatePartial(fileSystem, file, PartialPath(backupPath))) {
    return BackupResult{Status::Failed, *failed};
  }
  return std::nullopt;
}

}  // namespace

std::wstring PartialPath(const std::wstring& backupPath) { return backupPath + L".partial"; }

std::wstring BackupPath(const std::wstring& containerPath) { return containerPath + L".bak"; }

BackupResult WriteBackup(FileSystem& fileSystem, const std::wstring& backupPath,
                         const std::wstring& containerPath, NativeHandle container,
                         std::uint64_t size, std::span<std::byte> buffer) {
  OutputFile file(fileSystem);
  if (const auto stopped = StartPartial(fileSystem, backupPath, file)) {
    return *stopped;
  }
  const std::wstring partial = PartialPath(backupPath);
  for (std::uint64_t done = 0; done < size;) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
    if (const SystemCallResult read = fileSystem.ReadAt(container, done, buffer.data(), piece);
        read.Failed()) {
      file.Close();
      const bool removed = !fileSystem.RemoveFile(partial).Failed();
      return Failed(kFileReadError, containerPath, read, !removed);
    }
    if (file.Write(buffer.data(), piece)) {
      break;  // the close gives the failure
    }
    done += piece;
  }
  file.Flush();
  OutputFile::Result failed = file.Close();
  if (!failed) {
    // Fails rather than replaces if a backup appeared meanwhile.
    if (const SystemCallResult renamed = fileSystem.RenameNoReplace(partial, backupPath);
        renamed.Failed()) {
      failed = SystemCallFailure{kMoveFileError, backupPath, renamed.ErrorCode()};
    }
  }
  if (failed) {
    const bool removed = !fileSystem.RemoveFile(partial).Failed();
    return {Status::Failed, *failed, !removed};
  }
  const SystemCallResult durable = fileSystem.FlushFolder(FolderOfFile(backupPath));
  if (durable.Failed()) {
    return Failed(kFlushFileBuffersError, FolderOfFile(backupPath), durable);
  }
  return {Status::Written, {}};
}

BackupResult CheckBackupWouldBeWritten(FileSystem& fileSystem, const std::wstring& backupPath) {
  // Only a file made and removed tells that the folder takes one.
  OutputFile file(fileSystem);
  if (const auto stopped = StartPartial(fileSystem, backupPath, file)) {
    return *stopped;
  }
  file.Close();
  const std::wstring partial = PartialPath(backupPath);
  const SystemCallResult removed = fileSystem.RemoveFile(partial);
  if (removed.Failed()) {
    return Failed(kDeleteFileError, partial, removed, true);
  }
  return {Status::WouldBeWritten, {}};
}
