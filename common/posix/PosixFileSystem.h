#pragma once

#include "../FileSystem.h"

// The file layer over open, lseek, mmap and friends. Paths are window texts:
// they are converted to UTF-8, and "\" is taken as the folder separator so the
// commands' prefixes work unchanged. "No sharing" is an exclusive flock.
class PosixFileSystem final : public FileSystem {
 public:
  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override;
  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override;
  SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                 NativeHandle& mapping) override;
  SystemCallResult MapView(NativeHandle mapping, AccessProfile profile, std::byte*& view) override;
  SystemCallResult FlushView(std::byte* view, std::size_t size) override;
  void UnmapView(std::byte* view, std::size_t size) override;
  void CloseMapping(NativeHandle mapping) override;
  void CloseFile(NativeHandle file) override;
  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override;
  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override;
  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override;
  SystemCallResult FlushFile(NativeHandle file) override;
  SystemCallResult RemoveFile(const std::wstring& path) override;
};

// A window text as a POSIX path: UTF-8, with "\" turned into "/".
std::string ToPosixPath(const std::wstring& path);
