#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Console.h"
#include "common/FileSystem.h"

// CONTAINER.bak beside the container.
std::wstring BackupPath(const std::wstring& containerPath);

// Writes the container's bytes to a backup file that must not exist yet and
// flushes it to the disk. On failure says why on the console, removes what it
// had begun to write and returns false.
bool WriteBackup(FileSystem& fileSystem, Console& console, const std::wstring& backupPath,
                 const std::byte* bytes, std::uint32_t size);

// What a dry run checks of the backup: that no file of that name is there.
bool CheckBackupWouldBeWritten(FileSystem& fileSystem, Console& console,
                               const std::wstring& backupPath);
