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
SlotResult ImportStream(FileSystem& fileSystem, MessageOwner& owner, std::byte* view,
                        const std::wstring& folder, std::uint32_t slot, bool dryRun) {
  MappedContainer stream(fileSystem, AccessProfile::ReadStreamFile);
  const SystemCallResult opened = stream.Open(folder + std::to_wstring(slot) + L".kvs");
  if (opened.Failed()) {
    return {slot, SlotOutcome::NotOpened, 0, opened.ErrorCode()};
  }
  // Compared at full width: a file of 4 GiB or more never fits.
  if (stream.Size() > SlotSize(slot)) {
    return {slot, SlotOutcome::TooLarge, stream.Size(), 0};
  }
  const SystemCallResult mapped = stream.CreateMapping();
  if (mapped.Failed()) {
    ShowSystemError(owner, kCreateFileMappingError, mapped.ErrorCode());
    return {slot, SlotOutcome::MappingFailed, stream.Size(), mapped.ErrorCode()};
  }
  const SystemCallResult viewed = stream.MapView();
  if (viewed.Failed()) {
    ShowSystemError(owner, kMapViewOfFileError, viewed.ErrorCode());
    return {slot, SlotOutcome::ViewFailed, stream.Size(), viewed.ErrorCode()};
  }
  if (!dryRun) {
    std::memcpy(view + SlotOffsets[slot - 1], stream.View(),
                static_cast<std::size_t>(stream.Size()));
  }
  return {slot, SlotOutcome::Replaced, stream.Size(), 0};
}

}  // namespace

void ImportStreams(FileSystem& fileSystem, MessageOwner& owner, std::byte* view,
                   const std::wstring& folder, const ImportOptions& options) {
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    const SlotResult result = ImportStream(fileSystem, owner, view, folder, slot, options.dryRun);
    if (options.onSlot) {
      options.onSlot(result);
    }
  }
}

void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder,
                     const ImportOptions& options) {
  MappedContainer container(
      fileSystem, options.dryRun ? AccessProfile::CheckBeforePatch : AccessProfile::PatchInPlace);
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
  const std::wstring folder = EnsureTrailingSeparator(readStreamFolder());
  if (options.beforeImport &&
      !options.beforeImport(container.View(), static_cast<std::uint32_t>(container.Size()))) {
    return;
  }
  ImportStreams(fileSystem, owner, container.View(), folder, options);
  if (options.dryRun) {
    return;
  }
  // Unmapping alone would drop a failed write-back without a word.
  const SystemCallResult flushed = container.Flush();
  if (flushed.Failed()) {
    ShowSystemError(owner, kFlushViewOfFileError, flushed.ErrorCode());
  }
}
