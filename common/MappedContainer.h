#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "AccessProfile.h"
#include "FileSystem.h"
#include "SystemCallFailure.h"
#include "SystemCallResult.h"

// How far OpenAndMap got, and for a failed step the failure with its fixed
// text ("FileOpen Error!" and so on) and the path.
struct MapAttempt {
  enum class Step { Mapped, OpenFailed, SizeRefused, MappingFailed, ViewFailed };
  Step step = Step::Mapped;
  SystemCallFailure failure;

  bool Mapped() const { return step == Step::Mapped; }
};

// One whole file, opened and mapped for the length of one command. The caller
// runs the steps in order and reports a failed one; whatever was obtained is
// released view first, then mapping, then file, at the latest on destruction.
// A view that is all the caller still needs can be kept alone (KeepOnlyView).
class MappedContainer {
 public:
  MappedContainer(FileSystem& fileSystem, AccessProfile profile);
  ~MappedContainer();
  MappedContainer(const MappedContainer&) = delete;
  MappedContainer& operator=(const MappedContainer&) = delete;

  // The steps below in their order, each only after the one before it
  // succeeded. acceptSize sees the size before anything is mapped; a refused
  // file is closed at once.
  MapAttempt OpenAndMap(const std::wstring& path,
                        const std::function<bool(std::uint64_t size)>& acceptSize);

  // The size check, the mapping and the view of a file Open opened.
  MapAttempt MapOpened(const std::function<bool(std::uint64_t size)>& acceptSize);

  // Opens the existing file and takes its size.
  SystemCallResult Open(const std::wstring& path);
  SystemCallResult CreateMapping();
  SystemCallResult MapView();
  // Writes the view's changes back to the file now rather than at some point
  // after the unmap, so that a failure can be seen.
  SystemCallResult Flush();

  std::uint64_t Size() const { return size_; }
  std::byte* View() const { return view_; }
  NativeHandle File() const { return file_; }

  // Once mapped: lets go of the mapping, then the file, and keeps the view,
  // which holds on to what it maps by itself (after mmap, after
  // MapViewOfFile). A file kept for later this way holds no descriptor or
  // handle, and so no lock: others may open it again. Release then unmaps
  // the view.
  void KeepOnlyView();

  void Release();

 private:
  // The mapping, then the file.
  void CloseHandles();

  FileSystem& fileSystem_;
  AccessProfile profile_;
  NativeHandle file_ = 0;
  NativeHandle mapping_ = 0;
  std::byte* view_ = nullptr;
  bool fileOpen_ = false;
  bool mappingCreated_ = false;
  std::uint64_t size_ = 0;
  std::wstring path_;
};

// The end of an attempt as a command reports it: a refused size through
// sizeRefused, any other failed step through failed. True once mapped.
bool MappedOrTold(const MapAttempt& attempt, const std::function<void()>& sizeRefused,
                  const std::function<void(const SystemCallFailure&)>& failed);
