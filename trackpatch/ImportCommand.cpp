#include "ImportCommand.h"

#include <cstdint>
#include <cstring>

#include "Bgmlinkg1lbaseinfo.h"
#include "common/FolderPath.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"

namespace {

// A file that cannot be opened (most often: there is none) or does not fit is
// passed over in silence; a failed mapping or view is reported. Either way the
// next slot is tried.
void ImportStream(FileSystem& fileSystem, MessageOwner& owner, std::byte* view,
                  const std::wstring& folder, std::uint32_t slot) {
  MappedContainer stream(fileSystem, AccessProfile::ReadStreamFile);
  if (stream.Open(folder + std::to_wstring(slot) + L".kvs").Failed()) {
    return;
  }
  // Compared at full width: a file of 4 GiB or more never fits.
  if (stream.Size() > SlotSize(slot)) {
    return;
  }
  const SystemCallResult mapped = stream.CreateMapping();
  if (mapped.Failed()) {
    ShowSystemError(owner, kCreateFileMappingError, mapped.ErrorCode());
    return;
  }
  const SystemCallResult viewed = stream.MapView();
  if (viewed.Failed()) {
    ShowSystemError(owner, kMapViewOfFileError, viewed.ErrorCode());
    return;
  }
  std::memcpy(view + SlotOffsets[slot - 1], stream.View(), static_cast<std::size_t>(stream.Size()));
}

}  // namespace

void ImportStreams(FileSystem& fileSystem, MessageOwner& owner, std::byte* view,
                   const std::wstring& folder) {
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    ImportStream(fileSystem, owner, view, folder, slot);
  }
}

void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder) {
  MappedContainer container(fileSystem, AccessProfile::PatchInPlace);
  const SystemCallResult opened = container.Open(containerPath);
  if (opened.Failed()) {
    ShowSystemError(owner, kFileOpenError, opened.ErrorCode());
    return;
  }
  if (container.Size() != ExpectedContainerSize) {
    container.Release();
    owner.ShowMessage(kSizeCheckFailedText, kSizeCheckFailedTitle, MessageIcon::None);
    return;
  }
  const SystemCallResult mapped = container.CreateMapping();
  if (mapped.Failed()) {
    ShowSystemError(owner, kCreateFileMappingError, mapped.ErrorCode());
    return;
  }
  const SystemCallResult viewed = container.MapView();
  if (viewed.Failed()) {
    ShowSystemError(owner, kMapViewOfFileError, viewed.ErrorCode());
    return;
  }
  const std::wstring folder = EnsureTrailingBackslash(readStreamFolder());
  ImportStreams(fileSystem, owner, container.View(), folder);
  // Unmapping alone would drop a failed write-back without a word.
  const SystemCallResult flushed = container.Flush();
  if (flushed.Failed()) {
    ShowSystemError(owner, kFlushViewOfFileError, flushed.ErrorCode());
  }
}
