#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/FileSystem.h"
#include "common/SystemCallFailure.h"

// CONTAINER.bak beside the container.
std::wstring BackupPath(const std::wstring& containerPath);

// BACKUP.partial: the backup while it is written, before its rename.
std::wstring PartialPath(const std::wstring& backupPath);

struct BackupResult {
  enum class Status { Written, WouldBeWritten, AlreadyThere, Failed };
  Status status = Status::Failed;
  SystemCallFailure failure;  // for Failed
  bool leftOver = false;      // a part-written file could not be removed
};

// Writes the open container's first size bytes, read piece by piece
// through buffer, to a backup file that must not exist yet: first to
// BACKUP.partial, flushed to the disk and only then renamed, so that a backup
// is either whole or not there. On failure removes the partial file.
BackupResult WriteBackup(FileSystem& fileSystem, const std::wstring& backupPath,
                         const std::wstring& containerPath, NativeHandle container,
                         std::uint64_t size, std::span<std::byte> buffer);

// What a dry run checks of the backup: that no file of that name is there and
// that the folder takes a new file (one is made and removed).
BackupResult CheckBackupWouldBeWritten(FileSystem& fileSystem, const std::wstring& backupPath);
