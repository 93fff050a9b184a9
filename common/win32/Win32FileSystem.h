/*
 * Declares the Windows side of the FileSystem interface, with results as SystemCallResult and
 * handles, sizes and views in reference parameters. A file is opened or created first, a mapping
 * is made from its handle and a view from the mapping; they are released in the opposite order.
 */
#pragma once

#include "../FileSystem.h"

// The file layer over the Windows file and memory-mapping functions.
class Win32FileSystem final : public FileSystem {
 public:
  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override;
  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override;
  SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                 NativeHandle& mapping) override;
  // Pass the profile the mapping was created with: a view for writing needs a mapping whose
  // protection allows it.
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
