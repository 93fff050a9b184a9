#include "Backup.h"

#include "ConsoleMessageOwner.h"
#include "SystemErrorText.h"
#include "TextFormat.h"
#include "common/SystemError.h"

namespace {

void Refuse(Console& console, const wchar_t* text, SystemErrorCode code,
            const std::wstring& backupPath, const wchar_t* remains = L"") {
  console.Error(SystemErrorLine(text, code) + L" " + backupPath +
                L": no backup made, the container is unchanged" + remains + L"\n");
}

}  // namespace

std::wstring BackupPath(const std::wstring& containerPath) { return containerPath + L".bak"; }

bool WriteBackup(FileSystem& fileSystem, Console& console, const std::wstring& backupPath,
                 const std::byte* bytes, std::uint32_t size) {
  NativeHandle file = 0;
  const SystemCallResult created = fileSystem.CreateNew(backupPath, file);
  if (created.Failed()) {
    Refuse(console, kFileCreateError, created.ErrorCode(), backupPath);
    return false;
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
    Refuse(console, failedText, failed.ErrorCode(), backupPath,
           removed ? L"" : L"; the part-written backup could not be removed");
    return false;
  }
  console.Out(L"backup written to " + backupPath + L" (" + GroupedNumber(size) + L" bytes)\n");
  return true;
}

bool CheckBackupWouldBeWritten(FileSystem& fileSystem, Console& console,
                               const std::wstring& backupPath) {
  NativeHandle file = 0;
  const SystemCallResult opened =
      fileSystem.OpenExisting(backupPath, AccessProfile::ReadStreamFile, file);
  if (!opened.Failed()) {
    fileSystem.CloseFile(file);
    console.Error(backupPath + L" already exists: a backup would not be made\n");
    return false;
  }
  if (!IsMissingFile(opened.ErrorCode())) {
    console.Error(SystemErrorLine(kFileOpenError, opened.ErrorCode()) + L" " + backupPath +
                  L": a backup would not be made\n");
    return false;
  }
  console.Out(L"dry run: a backup would be written to " + backupPath + L"\n");
  return true;
}
