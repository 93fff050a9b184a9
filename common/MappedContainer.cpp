/*
 * Takes one file through open, size check, mapping and view, and undoes those steps in reverse.
 * Each step records what it obtained only on success, so Release can run after a failure at any
 * point, or twice, and frees just what is held. MapAttempt carries the step reached to
 * MappedOrTold, which picks the callback to run.
 */
#include "MappedContainer.h"

#include "SystemError.h"

MappedContainer::MappedContainer(FileSystem& fileSystem, AccessProfile profile)
    : fileSystem_(fileSystem), profile_(profile) {}

MappedContainer::~MappedContainer() { Release(); }

MapAttempt MappedContainer::OpenAndMap(const std::wstring& path,
                                       const std::function<bool(std::uint64_t size)>& acceptSize) {
  const SystemCallResult opened = Open(path);
  if (opened.Failed()) {
    // The path comes from the argument because Open sets path_ only once the file is open.
    return {MapAttempt::Step::OpenFailed, {kFileOpenError, path, opened.ErrorCode()}};
  }
  return MapOpened(acceptSize);
}

MapAttempt MappedContainer::MapOpened(const std::function<bool(std::uint64_t size)>& acceptSize) {
  using Step = MapAttempt::Step;
  // Relies on the path_ that Open stored. A failure reported here leaves the file, and any
  // mapping, held until Release or destruction.
  const auto failed = [&](Step step, const wchar_t* text, const SystemCallResult& result) {
    return MapAttempt{step, {text, path_, result.ErrorCode()}};
  };
  if (!acceptSize(size_)) {
    Release();
    return {Step::SizeRefused, {}};
  }
  const SystemCallResult mapped = CreateMapping();
  if (mapped.Failed()) {
    return failed(Step::MappingFailed, kCreateFileMappingError, mapped);
  }
  const SystemCallResult viewed = MapView();
  if (viewed.Failed()) {
    return failed(Step::ViewFailed, kMapViewOfFileError, viewed);
  }
  return {};
}

bool MappedOrTold(const MapAttempt& attempt, const std::function<void()>& sizeRefused,
                  const std::function<void(const SystemCallFailure&)>& failed) {
  // A refused size carries no failure text or error code, hence its own callback.
  if (attempt.step == MapAttempt::Step::SizeRefused) {
    sizeRefused();
  } else if (!attempt.Mapped()) {
    failed(attempt.failure);
  }
  return attempt.Mapped();
}

SystemCallResult MappedContainer::Open(const std::wstring& path) {
  NativeHandle file = 0;
  const SystemCallResult opened = fileSystem_.OpenExisting(path, profile_, file);
  if (opened.Failed()) {
    return opened;
  }
  file_ = file;
  fileOpen_ = true;
  path_ = path;
  const SystemCallResult sized = fileSystem_.QuerySize(file_, size_);
  // Without a size neither the view's flush nor its unmap would have a length, so the file is not
  // kept open.
  if (sized.Failed()) {
    Release();
  }
  return sized;
}

SystemCallResult MappedContainer::CreateMapping() {
  NativeHandle mapping = 0;
  const SystemCallResult created = fileSystem_.CreateMapping(file_, profile_, mapping);
  if (!created.Failed()) {
    mapping_ = mapping;
    mappingCreated_ = true;
  }
  return created;
}

SystemCallResult MappedContainer::MapView() {
  std::byte* view = nullptr;
  const SystemCallResult mapped = fileSystem_.MapView(mapping_, profile_, view);
  if (!mapped.Failed()) {
    view_ = view;
  }
  return mapped;
}

SystemCallResult MappedContainer::Flush() {
  return fileSystem_.FlushView(view_, static_cast<std::size_t>(size_));
}

void MappedContainer::KeepOnlyView() {
  // Without a view the handles are still needed for the remaining steps, so the call does nothing.
  if (view_ != nullptr) {
    CloseHandles();
  }
}

void MappedContainer::CloseHandles() {
  if (mappingCreated_) {
    fileSystem_.CloseMapping(mapping_);
    mappingCreated_ = false;
  }
  if (fileOpen_) {
    fileSystem_.CloseFile(file_);
    fileOpen_ = false;
  }
}

void MappedContainer::Release() {
  if (view_ != nullptr) {
    // The view is unmapped with the size taken at opening, so size_ must stay unchanged while a
    // view exists.
    fileSystem_.UnmapView(view_, static_cast<std::size_t>(size_));
    view_ = nullptr;
  }
  CloseHandles();
}
