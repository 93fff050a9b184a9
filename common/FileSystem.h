#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AccessProfile.h"
#include "FileIdentity.h"
#include "FileOwner.h"
#include "SystemCallResult.h"

// An opaque platform handle: a Windows HANDLE, or what the POSIX layer keeps.
using NativeHandle = std::uintptr_t;

// What a path names, as far as opening it is concerned.
enum class FileKind { Regular, Directory, Other };

// The file and mapping calls the commands make, one method per system call.
// A failing call returns the error code read right after it; its out-parameter
// is then left untouched. Paths are window texts (UTF-16 on Windows). On
// POSIX only regular files are opened or created; a folder, FIFO, socket or
// device fails with kNotRegularFileCode.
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
  // A hint for a clean range of a shared view that was only read so far: its
  // pages may leave the process's page table (the bytes stay in the file),
  // so that a later write maps each page once, writable, rather than again
  // after the read mapped it read-only.
  virtual void ForgetViewPages(std::byte* view, std::size_t size) = 0;
  virtual void CloseMapping(NativeHandle mapping) = 0;
  // The handle is gone even when this fails; a failure can mean lost writes.
  virtual SystemCallResult CloseFile(NativeHandle file) = 0;

  // Create-always (an existing file is truncated), read and write, no sharing.
  virtual SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) = 0;
  // Writes all bytes; a write that stops short is a failure.
  virtual SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) = 0;
  // Writes all bytes at the offset; where the file position is afterwards
  // is the platform's affair.
  virtual SystemCallResult WriteAt(NativeHandle file, std::uint64_t offset, const std::byte* data,
                                   std::size_t size) = 0;

  // Reads exactly size bytes at the offset, past the page cache's mapping:
  // a file that ends before them fails the read. The file position
  // afterwards is the platform's affair.
  virtual SystemCallResult ReadAt(NativeHandle file, std::uint64_t offset, std::byte* data,
                                  std::size_t size) = 0;
  // Copies size bytes of `from` at offset to `to` at its file position,
  // inside the system (no byte passes through this process), and moves that
  // position on by what it copied; copied says how much, all of it when the
  // call succeeds. It stops early, or fails, wherever the files or the
  // system do not allow it (other file systems, an old kernel, a layer of
  // its own): the caller then moves the rest with ReadAt and Write, which
  // tell any real failure as they always do.
  virtual SystemCallResult CopyInSystem(NativeHandle /*from*/, std::uint64_t /*offset*/,
                                        NativeHandle /*to*/, std::size_t /*size*/,
                                        std::size_t& copied) {
    copied = 0;
    return SystemCallResult::Failure(0);
  }
  // How many threads may make positioned reads at once through this layer,
  // to a gain: one, unless the system runs them side by side (Windows
  // serialises those of a handle) and the layer is its own (a test's counts
  // its calls in order).
  virtual unsigned ReadThreads() const { return 1; }

  // Creates a file that must not exist yet: read and write, no sharing;
  // writable by its owner alone.
  virtual SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) = 0;
  // Writes what the system holds of the file through to the disk.
  virtual SystemCallResult FlushFile(NativeHandle file) = 0;
  virtual SystemCallResult RemoveFile(const std::wstring& path) = 0;

  // Makes sure the byte range has disk blocks behind it, so that a mapped
  // write into it cannot fail for want of space. Succeeds where the file
  // system has no way to reserve.
  virtual SystemCallResult Allocate(NativeHandle file, std::uint64_t offset,
                                    std::uint64_t length) = 0;
  // Renames in one step, and fails if `to` exists already.
  virtual SystemCallResult RenameNoReplace(const std::wstring& from, const std::wstring& to) = 0;
  // Makes a file's creation, rename or removal in this folder durable.
  virtual SystemCallResult FlushFolder(const std::wstring& folderPath) = 0;
  // What the path names, without opening it; fails when nothing is there.
  virtual SystemCallResult QueryKind(const std::wstring& path, FileKind& kind) = 0;
  // The path of the file itself when path is a symbolic link (or a chain of
  // them), on Windows always its final path; path unchanged otherwise, so
  // files beside it can be found by whatever name it was given.
  virtual SystemCallResult ResolveLinks(const std::wstring& path, std::wstring& resolved) = 0;
  // What the open file is, asked of the handle rather than of a name.
  virtual SystemCallResult QueryIdentity(NativeHandle file, FileIdentity& identity) = 0;
  // The same of what a path names (a file or a folder), links followed,
  // without opening it for reading or writing; path stays empty.
  virtual SystemCallResult QueryPathIdentity(const std::wstring& path, FileIdentity& identity) = 0;
  // Who owns the open file, and whether that is also the owner of the open
  // file reference or the user this process acts as.
  virtual SystemCallResult QueryOwner(NativeHandle file, NativeHandle reference,
                                      FileOwner& owner) = 0;
  // The bytes this user may still write on the folder's file system.
  virtual SystemCallResult QueryFreeSpace(const std::wstring& folderPath, std::uint64_t& bytes) = 0;
  // Whether this process could remove the file now, without removing it:
  // fails with the code the removal would give.
  virtual SystemCallResult CheckRemovable(const std::wstring& path) = 0;
  // Whether the path's last name fits its file system's limit on a name;
  // fails with the system's "name too long" code when it does not.
  virtual SystemCallResult CheckNameFits(const std::wstring& path) = 0;
};

// The file layer of the platform the program was built for.
FileSystem& PlatformFileSystem();

// What the platform's paths put between a folder and a name in it.
wchar_t FolderSeparator();

// The folder a file path lies in, in the platform's own path syntax; "." for
// a bare file name.
std::wstring FolderOfFile(const std::wstring& filePath);

// The last part of a path, after its folder: "" for a path that ends in a
// separator.
std::wstring NameInFolder(const std::wstring& filePath);
