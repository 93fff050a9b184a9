#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/FileSystem.h"

// Wraps the real file layer, fails chosen calls the way the system would, and
// logs every acquire and release so tests can check what was left open and in
// which order things were released.
class FaultInjectingFileSystem final : public FileSystem {
 public:
  enum class Call {
    OpenExisting,
    QuerySize,
    CreateMapping,
    MapView,
    FlushView,
    CloseFile,
    CreateOutput,
    Write,
    CreateNew,
    FlushFile,
    RemoveFile,
    Allocate,
    RenameNoReplace,
    FlushFolder,
    QueryKind,
    WriteAt,
    ResolveLinks,
    QueryFreeSpace,
    ReadAt,
    QueryIdentity,
    QueryPathIdentity,
    CheckRemovable,
    CheckNameFits,
  };

  explicit FaultInjectingFileSystem(FileSystem& real) : real_(real) {}

  // The nth call (1-based) of that kind fails with code. A failing Write
  // first writes half of its bytes, as a full disk does. A failing CloseFile
  // closes all the same, as the system does.
  void FailCall(Call call, int nth, SystemErrorCode code);
  // Every call of that kind on a path ending in the file name or trailing
  // part `ending` ("5.kvs" matches "out/5.kvs" but not "out/15.kvs") fails
  // with code. Handle calls match the path the file was opened or created
  // with; a rename matches either of its paths.
  void FailPath(Call call, const std::wstring& ending, SystemErrorCode code);
  // Runs act right before the nth call of that kind on a path ending in
  // `ending`, which then goes to the real layer: another program acting at
  // that moment, e.g. truncating the file the read is of.
  void BeforeCall(Call call, const std::wstring& ending, int nth, std::function<void()> act);

  // Reads go to that many threads of the pool's (1: all on the caller's, in
  // order, as they are counted). Every call then takes one lock, so that
  // the counts, the log and the faults stay whole; the nth call is then
  // the nth to take it.
  void ReadOnThreads(unsigned threads) { threads_ = threads; }
  unsigned ReadThreads() const override { return threads_; }

  // CopyInSystem goes to the real layer for the first `bytes` bytes asked
  // of it in all, then copies nothing more, as a file system that cannot.
  // By default it copies nothing, so that every byte goes through Write and
  // its faults.
  void CopyInSystemFor(std::size_t bytes) { copyBudget_ = bytes; }
  SystemCallResult CopyInSystem(NativeHandle from, std::uint64_t offset, NativeHandle to,
                                std::size_t size, std::size_t& copied) override;

  // The log, e.g. "OpenExisting f1", "CreateMapping m1", "MapView v1",
  // "UnmapView v1", "CloseMapping m1", "CloseFile f1", "CreateOutput f2",
  // "CreateNew f3", "FlushFile", "RemoveFile", "Allocate", "RenameNoReplace",
  // "FlushFolder", "QueryKind"; a failed call logs its name and " failed".
  const std::vector<std::string>& Log() const { return log_; }
  // The names of what was acquired and is not yet released.
  std::vector<std::string> Outstanding() const;

  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override;
  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override;
  SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                 NativeHandle& mapping) override;
  SystemCallResult MapView(NativeHandle mapping, AccessProfile profile, std::byte*& view) override;
  SystemCallResult FlushView(std::byte* view, std::size_t size) override;
  void UnmapView(std::byte* view, std::size_t size) override;
  void ForgetViewPages(std::byte* view, std::size_t size) override {
    real_.ForgetViewPages(view, size);
  }
  void CloseMapping(NativeHandle mapping) override;
  SystemCallResult CloseFile(NativeHandle file) override;
  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override;
  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override;
  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override;
  SystemCallResult FlushFile(NativeHandle file) override;
  SystemCallResult RemoveFile(const std::wstring& path) override;
  SystemCallResult Allocate(NativeHandle file, std::uint64_t offset, std::uint64_t length) override;
  SystemCallResult RenameNoReplace(const std::wstring& from, const std::wstring& to) override;
  SystemCallResult FlushFolder(const std::wstring& folderPath) override;
  SystemCallResult QueryKind(const std::wstring& path, FileKind& kind) override;
  SystemCallResult WriteAt(NativeHandle file, std::uint64_t offset, const std::byte* data,
                           std::size_t size) override;
  SystemCallResult ReadAt(NativeHandle file, std::uint64_t offset, std::byte* data,
                          std::size_t size) override;
  SystemCallResult ResolveLinks(const std::wstring& path, std::wstring& resolved) override;
  SystemCallResult QueryIdentity(NativeHandle file, FileIdentity& identity) override;
  SystemCallResult QueryPathIdentity(const std::wstring& path, FileIdentity& identity) override;
  SystemCallResult QueryOwner(NativeHandle file, NativeHandle reference, FileOwner& owner) override;
  SystemCallResult QueryFreeSpace(const std::wstring& folderPath, std::uint64_t& bytes) override;
  SystemCallResult CheckRemovable(const std::wstring& path) override;
  SystemCallResult CheckNameFits(const std::wstring& path) override;

 private:
  struct PathFault {
    Call call;
    std::wstring ending;
    SystemErrorCode code;
  };
  struct Action {
    Call call;
    std::wstring ending;
    int nth;
    std::function<void()> act;
    int seen = 0;
  };

  // Runs the actions due, counts the call; true with the code when this one
  // is to fail, by its number or by one of its paths.
  bool ShouldFail(Call call, SystemErrorCode& code, const std::wstring& path = {},
                  const std::wstring& otherPath = {});
  // Runs an injected failure or the real call, and logs either.
  template <typename RealCall>
  SystemCallResult Logged(const char* name, Call call, const std::wstring& path, RealCall realCall);
  std::string Acquire(char kind, std::uintptr_t key, const std::wstring& path);
  void ReleaseLogged(const char* what, char kind, std::uintptr_t key);
  std::wstring PathOf(char kind, std::uintptr_t key) const;

  FileSystem& real_;
  std::map<std::pair<Call, int>, SystemErrorCode> faults_;
  std::vector<PathFault> pathFaults_;
  std::vector<Action> actions_;
  std::map<Call, int> counts_;
  std::map<std::pair<char, std::uintptr_t>, std::string> live_;
  // The path each live file, mapping and view stands for.
  std::map<std::pair<char, std::uintptr_t>, std::wstring> paths_;
  std::map<char, int> serial_;
  std::vector<std::string> log_;
  unsigned threads_ = 1;
  std::size_t copyBudget_ = 0;
  mutable std::recursive_mutex mutex_;
};
