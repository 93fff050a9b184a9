#pragma once

#include <windows.h>

#include <cstdint>

#include "common/FileIdentity.h"

// What a handle's information says of its file; the path is the caller's to
// fill.
inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  FileIdentity identity;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity.names = information.nNumberOfLinks;
  return identity;
}
