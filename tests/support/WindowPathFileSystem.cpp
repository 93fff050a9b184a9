/*
 * Puts a thin layer over the platform's file system that turns "\" in incoming paths into the
 * platform's separator and passes everything else on. Calls that take a path send it through
 * Native() first; calls on an open handle or a mapped view forward their arguments untouched.
 * Results, error codes and handles come back just as the real layer gave them, so a test sees the
 * real disk's behaviour.
 */
#include "WindowPathFileSystem.h"

#include <algorithm>

namespace {

// Keeps no state but the reference to the real layer, which must outlive it. An override added
// here for a call that takes a path needs Native() as well, or that call alone would take
// "folder\1.kvs" for a single file name on a POSIX system.
class WindowPaths final : public FileSystem {
 public:
  explicit WindowPaths(FileSystem& real) : real_(real) {}

  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override {
    // The handle stored in file is the real layer's own, which is why QuerySize, CreateMapping and
    // CloseFile can pass it on without a lookup.
    return real_.OpenExisting(Native(path), profile, file);
  }
  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override {
    return real_.QuerySize(file, size);
  }
  SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                 NativeHandle& mapping) override {
    return real_.CreateMapping(file, profile, mapping);
  }
  SystemCallResult MapView(NativeHandle mapping, AccessProfile profile, std::byte*& view) override {
    return real_.MapView(mapping, profile, view);
  }
  SystemCallResult FlushView(std::byte* view, std::size_t size) override {
    return real_.FlushView(view, size);
  }
  void UnmapView(std::byte* view, std::size_t size) override { real_.UnmapView(view, size); }
  void ForgetViewPages(std::byte* view, std::size_t size) override {
    real_.ForgetViewPages(view, size);
  }
  void CloseMapping(NativeHandle mapping) override { real_.CloseMapping(mapping); }
  SystemCallResult CloseFile(NativeHandle file) override { return real_.CloseFile(file); }
  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override {
    return real_.CreateOutput(Native(path), file);
  }
  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override {
    return real_.Write(file, data, size);
  }
  SystemCallResult WriteAt(NativeHandle file, std::uint64_t offset, const std::byte* data,
                           std::size_t size) override {
    return real_.WriteAt(file, offset, data, size);
  }
  SystemCallResult ReadAt(NativeHandle file, std::uint64_t offset, std::byte* data,
                          std::size_t size) override {
    return real_.ReadAt(file, offset, data, size);
  }
  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override {
    return real_.CreateNew(Native(path), file);
  }
  SystemCallResult FlushFile(NativeHandle file) override { return real_.FlushFile(file); }
  SystemCallResult RemoveFile(const std::wstring& path) override {
    return real_.RemoveFile(Native(path));
  }
  SystemCallResult Allocate(NativeHandle file, std::uint64_t offset,
                            std::uint64_t length) override {
    return real_.Allocate(file, offset, length);
  }
  SystemCallResult RenameNoReplace(const std::wstring& from, const std::wstring& to) override {
    // Both names are converted: with one left as it was, the file could end up under a name that
    // holds a "\" instead of in the folder meant.
    return real_.RenameNoReplace(Native(from), Native(to));
  }
  SystemCallResult FlushFolder(const std::wstring& folderPath) override {
    return real_.FlushFolder(Native(folderPath));
  }
  SystemCallResult QueryKind(const std::wstring& path, FileKind& kind) override {
    return real_.QueryKind(Native(path), kind);
  }
  SystemCallResult ResolveLinks(const std::wstring& path, std::wstring& resolved) override {
    // Only the input is converted. The text in resolved stays as the real layer wrote it.
    return real_.ResolveLinks(Native(path), resolved);
  }
  SystemCallResult QueryIdentity(NativeHandle file, FileIdentity& identity) override {
    return real_.QueryIdentity(file, identity);
  }
  SystemCallResult QueryOwner(NativeHandle file, NativeHandle reference,
                              FileOwner& owner) override {
    return real_.QueryOwner(file, reference, owner);
  }
  SystemCallResult QueryPathIdentity(const std::wstring& path, FileIdentity& identity) override {
    return real_.QueryPathIdentity(Native(path), identity);
  }
  SystemCallResult QueryFreeSpace(const std::wstring& folderPath, std::uint64_t& bytes) override {
    return real_.QueryFreeSpace(Native(folderPath), bytes);
  }
  SystemCallResult CheckRemovable(const std::wstring& path) override {
    return real_.CheckRemovable(Native(path));
  }
  SystemCallResult CheckNameFits(const std::wstring& path) override {
    return real_.CheckNameFits(Native(path));
  }

 private:
  // Takes the path by value, so the caller's text does not change. Where the separator is "/",
  // L"out\\1.kvs" becomes L"out/1.kvs", of the same length, and a "/" already there stays. A POSIX
  // file whose name really holds a "\" cannot be reached this way.
  static std::wstring Native(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', FolderSeparator());
    return path;
  }

  FileSystem& real_;
};

}  // namespace

// The layer is made at the first call and shared by later ones.
FileSystem& WindowPathFileSystem() {
  static WindowPaths files(PlatformFileSystem());
  return files;
}
