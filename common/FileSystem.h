#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AccessProfile.h"
#include "SystemCallResult.h"

// An opaque platform handle: a Windows HANDLE, or what the POSIX layer keeps.
using NativeHandle = std::uintptr_t;

// The file and mapping calls the commands make, one method per system call.
// A failing call returns the error code read right after it; its out-parameter
// is then left untouched. Paths are window texts (UTF-16 on Windows).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                        NativeHandle& file) = 0;
  // Moves the file position to the end and returns it.
  virtual SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) = 0;
  // Maps the whole file; an empty file fails here.
  virtual SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                         NativeHandle& mapping) = 0;
  virtual SystemCallResult MapView(NativeHandle mapping, AccessProfile profile,
                                   std::byte*& view) = 0;
  virtual SystemCallResult FlushView(std::byte* view, std::size_t size) = 0;
  virtual void UnmapView(std::byte* view, std::size_t size) = 0;
  virtual void CloseMapping(NativeHandle mapping) = 0;
  virtual void CloseFile(NativeHandle file) = 0;

  // Create-always (an existing file is truncated), read and write, no sharing.
  virtual SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) = 0;
  // Writes all bytes; a write that stops short is a failure.
  virtual SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) = 0;

  // Creates a file that must not exist yet: read and write, no sharing.
  virtual SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) = 0;
  // Writes what the system holds of the file through to the disk.
  virtual SystemCallResult FlushFile(NativeHandle file) = 0;
  virtual SystemCallResult RemoveFile(const std::wstring& path) = 0;
};

// The file layer of the platform the program was built for.
FileSystem& PlatformFileSystem();
