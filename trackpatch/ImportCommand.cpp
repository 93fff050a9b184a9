#include "ImportCommand.h"

#include <cstring>

#include "common/SystemError.h"

namespace {

std::wstring SlotStreamPath(const std::wstring& prefix, std::uint32_t slot) {
  return prefix + std::to_wstring(slot) + L".kvs";
}

}  // namespace

SlotResult OpenSlotStream(MappedContainer& stream, const std::wstring& prefix,
                          const SlotTable& table, std::uint32_t slot) {
  SlotResult result;
  result.slot = slot;
  result.path = SlotStreamPath(prefix, slot);
  result.slotSize = table.Size(slot);
  // Compared at full width: a file of 4 GiB or more never fits.
  const MapAttempt attempt =
      stream.OpenAndMap(result.path, [&](std::uint64_t size) { return size <= result.slotSize; });
  result.streamSize = stream.Size();
  result.failure = attempt.failure;
  switch (attempt.step) {
    case MapAttempt::Step::OpenFailed:
      result.outcome = SlotOutcome::NotOpened;
      break;
    case MapAttempt::Step::SizeRefused:
      result.outcome = SlotOutcome::TooLarge;
      break;
    case MapAttempt::Step::MappingFailed:
      // An empty file cannot be mapped; that is all that is wrong with it.
      result.outcome = result.streamSize == 0 ? SlotOutcome::Empty : SlotOutcome::Unreadable;
      break;
    case MapAttempt::Step::ViewFailed:
      result.outcome = SlotOutcome::Unreadable;
      break;
    case MapAttempt::Step::Mapped:
      result.outcome = SlotOutcome::Fits;
      break;
  }
  return result;
}

namespace {

// For N = 1 .. the slot count, one after the other: copies prefix + "N.kvs"
// over the start of slot N of the container's writable view when the file
// can be mapped and fits.
void ImportStreams(FileSystem& fileSystem, const ImportListener& tell, std::byte* view,
                   const std::wstring& prefix, const SlotTable& table) {
  for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
    MappedContainer stream(fileSystem, AccessProfile::ReadStreamFile);
    SlotResult result = OpenSlotStream(stream, prefix, table, slot);
    if (result.outcome == SlotOutcome::Fits) {
      std::memcpy(view + table.Start(slot), stream.View(), static_cast<std::size_t>(stream.Size()));
      result.outcome = SlotOutcome::Replaced;
    }
    // Told before the file is released, as a failed step is reported first.
    tell(result);
  }
}

}  // namespace

void RunImport(FileSystem& fileSystem, const ImportListener& tell,
               const std::wstring& containerPath,
               const std::function<std::wstring()>& readFolderPrefix, const SlotTable& table) {
  MappedContainer container(fileSystem, AccessProfile::PatchInPlace);
  // Compared at full width, so that a file 4 GiB larger is no match.
  const MapAttempt attempt = container.OpenAndMap(
      containerPath, [&](std::uint64_t size) { return size == table.ContainerSize(); });
  const auto refused = [&] {
    tell(ContainerSizeRefused{containerPath, table.ContainerSize(), container.Size()});
  };
  if (!MappedOrTold(attempt, refused, [&](const SystemCallFailure& failure) { tell(failure); })) {
    return;
  }
  const std::wstring prefix = readFolderPrefix();
  ImportStreams(fileSystem, tell, container.View(), prefix, table);
  // Unmapping alone would drop a failed write-back without a word.
  if (const SystemCallResult flushed = container.Flush(); flushed.Failed()) {
    tell(SystemCallFailure{kFlushViewOfFileError, containerPath, flushed.ErrorCode()});
  }
}
