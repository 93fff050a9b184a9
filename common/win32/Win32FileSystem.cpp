#include "Win32FileSystem.h"

#include <windows.h>

#include <algorithm>

namespace {

SystemCallResult LastError() { return SystemCallResult::Failure(GetLastError()); }

HANDLE ToHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

NativeHandle FromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

bool Writable(AccessProfile profile) { return profile == AccessProfile::PatchInPlace; }

}  // namespace

SystemCallResult Win32FileSystem::OpenExisting(const std::wstring& path, AccessProfile profile,
                                               NativeHandle& file) {
  const DWORD access = Writable(profile) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle =
      CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  file = FromHandle(handle);
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::QuerySize(NativeHandle file, std::uint64_t& size) {
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(ToHandle(file), 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER) {
    const DWORD error = GetLastError();
    if (error != NO_ERROR) {
      return SystemCallResult::Failure(error);
    }
  }
  size = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::CreateMapping(NativeHandle file, AccessProfile profile,
                                                NativeHandle& mapping) {
  const DWORD protection = Writable(profile) ? PAGE_READWRITE : PAGE_WRITECOPY;
  const HANDLE handle = CreateFileMappingW(ToHandle(file), nullptr, protection, 0, 0, nullptr);
  if (handle == nullptr) {
    return LastError();
  }
  mapping = FromHandle(handle);
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::MapView(NativeHandle mapping, AccessProfile profile,
                                          std::byte*& view) {
  const DWORD access = Writable(profile) ? FILE_MAP_WRITE : FILE_MAP_COPY;
  void* address = MapViewOfFile(ToHandle(mapping), access, 0, 0, 0);
  if (address == nullptr) {
    return LastError();
  }
  view = static_cast<std::byte*>(address);
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::FlushView(std::byte* view, std::size_t size) {
  if (!FlushViewOfFile(view, size)) {
    return LastError();
  }
  return SystemCallResult::Success();
}

void Win32FileSystem::UnmapView(std::byte* view, std::size_t /*size*/) { UnmapViewOfFile(view); }

void Win32FileSystem::CloseMapping(NativeHandle mapping) { CloseHandle(ToHandle(mapping)); }

void Win32FileSystem::CloseFile(NativeHandle file) { CloseHandle(ToHandle(file)); }

SystemCallResult Win32FileSystem::CreateOutput(const std::wstring& path, NativeHandle& file) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  file = FromHandle(handle);
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::Write(NativeHandle file, const std::byte* data,
                                        std::size_t size) {
  // One call does it all unless the disk fills up: then the call returns TRUE
  // having written less, and writing the rest yields the real error code.
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 0x80000000u));
    DWORD written = 0;
    if (!WriteFile(ToHandle(file), data, chunk, &written, nullptr)) {
      return LastError();
    }
    if (written == 0) {
      return SystemCallResult::Failure(ERROR_DISK_FULL);
    }
    data += written;
    size -= written;
  }
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::CreateNew(const std::wstring& path, NativeHandle& file) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  file = FromHandle(handle);
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::FlushFile(NativeHandle file) {
  if (!FlushFileBuffers(ToHandle(file))) {
    return LastError();
  }
  return SystemCallResult::Success();
}

SystemCallResult Win32FileSystem::RemoveFile(const std::wstring& path) {
  if (!DeleteFileW(path.c_str())) {
    return LastError();
  }
  return SystemCallResult::Success();
}

FileSystem& PlatformFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}
