#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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
    CreateOutput,
    Write,
    CreateNew,
    FlushFile,
    RemoveFile,
  };

  explicit FaultInjectingFileSystem(FileSystem& real) : real_(real) {}

  // The nth call (1-based) of that kind fails with code. A failing Write
  // first writes half of its bytes, as a full disk does.
  void FailCall(Call call, int nth, SystemErrorCode code);

  // The log, e.g. "OpenExisting f1", "CreateMapping m1", "MapView v1",
  // "UnmapView v1", "CloseMapping m1", "CloseFile f1", "CreateOutput f2",
  // "CreateNew f3", "FlushFile", "RemoveFile".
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
  void CloseMapping(NativeHandle mapping) override;
  void CloseFile(NativeHandle file) override;
  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override;
  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override;
  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override;
  SystemCallResult FlushFile(NativeHandle file) override;
  SystemCallResult RemoveFile(const std::wstring& path) override;

 private:
  // Counts the call; true with the code when this one is to fail.
  bool ShouldFail(Call call, SystemErrorCode& code);
  std::string Acquire(char kind, std::uintptr_t key);
  void ReleaseLogged(const char* what, char kind, std::uintptr_t key);

  FileSystem& real_;
  std::map<std::pair<Call, int>, SystemErrorCode> faults_;
  std::map<Call, int> counts_;
  std::map<std::pair<char, std::uintptr_t>, std::string> live_;
  std::map<char, int> serial_;
  std::vector<std::string> log_;
};
