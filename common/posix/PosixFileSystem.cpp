#include "PosixFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/Utf8.h"

namespace {

SystemCallResult LastError() {
  return SystemCallResult::Failure(static_cast<SystemErrorCode>(errno));
}

// What a mapping handle stands for: mmap maps straight from the descriptor.
struct PosixMapping {
  int descriptor;
  std::size_t size;
};

int ToDescriptor(NativeHandle file) { return static_cast<int>(file); }

bool Writable(AccessProfile profile) { return profile == AccessProfile::PatchInPlace; }

// Opens and takes the exclusive lock that stands in for "no sharing".
SystemCallResult OpenLocked(const std::wstring& path, int flags, NativeHandle& file) {
  const int descriptor = open(ToPosixPath(path).c_str(), flags | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return LastError();
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const SystemCallResult locked = LastError();
    close(descriptor);
    return locked;
  }
  file = static_cast<NativeHandle>(descriptor);
  return SystemCallResult::Success();
}

}  // namespace

std::string ToPosixPath(const std::wstring& path) {
  std::wstring separated = path;
  std::replace(separated.begin(), separated.end(), L'\\', L'/');
  return ToUtf8(separated);
}

SystemCallResult PosixFileSystem::OpenExisting(const std::wstring& path, AccessProfile profile,
                                               NativeHandle& file) {
  return OpenLocked(path, Writable(profile) ? O_RDWR : O_RDONLY, file);
}

SystemCallResult PosixFileSystem::QuerySize(NativeHandle file, std::uint64_t& size) {
  const off_t end = lseek(ToDescriptor(file), 0, SEEK_END);
  if (end < 0) {
    return LastError();
  }
  size = static_cast<std::uint64_t>(end);
  return SystemCallResult::Success();
}

SystemCallResult PosixFileSystem::CreateMapping(NativeHandle file, AccessProfile /*profile*/,
                                                NativeHandle& mapping) {
  std::uint64_t size = 0;
  const SystemCallResult sized = QuerySize(file, size);
  if (sized.Failed()) {
    return sized;
  }
  // Windows refuses to map an empty file; so do we, at the same step.
  if (size == 0) {
    return SystemCallResult::Failure(EINVAL);
  }
  auto record = std::make_unique<PosixMapping>();
  record->descriptor = ToDescriptor(file);
  record->size = static_cast<std::size_t>(size);
  mapping = reinterpret_cast<NativeHandle>(record.release());
  return SystemCallResult::Success();
}

SystemCallResult PosixFileSystem::MapView(NativeHandle mapping, AccessProfile profile,
                                          std::byte*& view) {
  const auto* record = reinterpret_cast<const PosixMapping*>(mapping);
  const int sharing = Writable(profile) ? MAP_SHARED : MAP_PRIVATE;
  void* address =
      mmap(nullptr, record->size, PROT_READ | PROT_WRITE, sharing, record->descriptor, 0);
  if (address == MAP_FAILED) {
    return LastError();
  }
  view = static_cast<std::byte*>(address);
  return SystemCallResult::Success();
}

SystemCallResult PosixFileSystem::FlushView(std::byte* view, std::size_t size) {
  if (msync(view, size, MS_SYNC) != 0) {
    return LastError();
  }
  return SystemCallResult::Success();
}

void PosixFileSystem::UnmapView(std::byte* view, std::size_t size) { munmap(view, size); }

void PosixFileSystem::CloseMapping(NativeHandle mapping) {
  delete reinterpret_cast<PosixMapping*>(mapping);
}

void PosixFileSystem::CloseFile(NativeHandle file) { close(ToDescriptor(file)); }

SystemCallResult PosixFileSystem::CreateOutput(const std::wstring& path, NativeHandle& file) {
  // Truncated only once the lock is held, so a file in use elsewhere is left
  // whole, as a sharing violation leaves it on Windows.
  NativeHandle created = 0;
  const SystemCallResult opened = OpenLocked(path, O_RDWR | O_CREAT, created);
  if (opened.Failed()) {
    return opened;
  }
  if (ftruncate(ToDescriptor(created), 0) != 0) {
    const SystemCallResult truncated = LastError();
    close(ToDescriptor(created));
    return truncated;
  }
  file = created;
  return SystemCallResult::Success();
}

SystemCallResult PosixFileSystem::Write(NativeHandle file, const std::byte* data,
                                        std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(ToDescriptor(file), data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LastError();
    }
    if (written == 0) {
      return SystemCallResult::Failure(ENOSPC);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return SystemCallResult::Success();
}

SystemCallResult PosixFileSystem::CreateNew(const std::wstring& path, NativeHandle& file) {
  return OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, file);
}

SystemCallResult PosixFileSystem::FlushFile(NativeHandle file) {
  if (fsync(ToDescriptor(file)) != 0) {
    return LastError();
  }
  return SystemCallResult::Success();
}

SystemCallResult PosixFileSystem::RemoveFile(const std::wstring& path) {
  if (unlink(ToPosixPath(path).c_str()) != 0) {
    return LastError();
  }
  return SystemCallResult::Success();
}

FileSystem& PlatformFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
