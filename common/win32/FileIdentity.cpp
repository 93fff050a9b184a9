#include "common/FileIdentity.h"

#include <windows.h>

#include <cstring>

namespace {

bool IdentityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  identity = {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  return true;
}

}  // namespace

SystemCallResult QueryFileIdentity(const std::wstring& path, FileIdentity& identity) {
  // No access asked and every sharing allowed: a file another program holds
  // open without sharing still tells what it is.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return SystemCallResult::Failure(GetLastError());
  }
  const bool got = IdentityOf(handle, identity);
  const SystemCallResult result =
      got ? SystemCallResult::Success() : SystemCallResult::Failure(GetLastError());
  CloseHandle(handle);
  return result;
}

std::optional<FileIdentity> StandardStreamIdentity(int stream) {
  static constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (stream < 0 || stream > 2) {
    return std::nullopt;
  }
  const HANDLE handle = GetStdHandle(kHandles[stream]);
  FileIdentity identity;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  if (IdentityOf(handle, identity)) {
    return identity;
  }
  // Wine cannot tell the volume of a handle made from an inherited POSIX
  // descriptor, but still its file index.
  FILE_ID_INFO id{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    return std::nullopt;
  }
  std::uint64_t index = 0;
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  return FileIdentity{std::nullopt, index};
}
