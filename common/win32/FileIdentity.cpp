/*
 * Identifies the disk file behind a standard stream. The full handle information is tried first,
 * and the file id alone serves as the fallback.
 */
#include "common/FileIdentity.h"

#include <windows.h>

#include <cstring>

#include "common/win32/IdentityOf.h"

namespace {

bool IdentityOfHandle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  identity = IdentityOf(information);
  return true;
}

}  // namespace

std::optional<FileIdentity> StandardStreamIdentity(int stream) {
  // The position is the stream number: 0 for input, 1 for output, 2 for errors.
  static constexpr DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (stream < 0 || stream > 2) {
    return std::nullopt;
  }
  const HANDLE handle = GetStdHandle(kHandles[stream]);
  FileIdentity identity;
  // Pipes and consoles are turned away here, as only disk files have an identity to compare.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  if (IdentityOfHandle(handle, identity)) {
    return identity;
  }
  // Wine cannot tell the volume of a handle made from an inherited POSIX
  // descriptor, but still its file index.
  FILE_ID_INFO id{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    return std::nullopt;
  }
  std::uint64_t index = 0;
  // Takes the first 8 of the identifier's 16 bytes; only the index is set from them.
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  FileIdentity indexOnly;
  indexOnly.index = index;
  return indexOnly;
}
