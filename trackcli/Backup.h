#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/FileSystem.h"
#include "common/SystemCallFailure.h"

// CONTAINER.bak beside the container.
std::wstring BackupPath(const std::wstring& containerPath);

struct BackupResult {
  enum class Status { Written, WouldBeWritten, AlreadyThere, Failed };
  Status status = Status::Failed;
  SystemCallFailure failure;  // for Failed
  bool leftOver = false;      // a part-written file could not be removed
};

// Writes the container's bytes to a backup file that must not exist yet and
// flushes it to the disk. On failure removes what it had begun to write.
BackupResult WriteBackup(FileSystem& fileSystem, const std::wstring& backupPath,
                         const std::byte* bytes, std::uint32_t size);

// What a dry run checks of the backup: that no file of that name is there.
BackupResult CheckBackupWouldBeWritten(FileSystem& fileSystem, const std::wstring& backupPath);
