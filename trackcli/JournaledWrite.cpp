#include "JournaledWrite.h"

#include "common/SystemError.h"
#include "common/SystemErrorText.h"

JournaledWrite::JournaledWrite(FileSystem& fileSystem, MappedContainer& container,
                               const std::wstring& containerPath)
    : fileSystem_(fileSystem), container_(container), containerPath_(containerPath) {}

// The container gets all its disk blocks first: reading a hole of a sparse
// file through the mapping can need a block too, and on a full disk that is a
// fault, not an error code. Then the original bytes of every range to be
// written, and checksums of what each chunk will hold, go to the journal, on
// the disk, before the first of them changes.
JournaledWrite::Start JournaledWrite::Begin(const std::wstring& journalPath,
                                            const std::vector<JournalRange>& ranges,
                                            const std::vector<const std::byte*>& replacements) {
  Start start;
  journalPath_ = journalPath;
  const SystemCallResult allocated = fileSystem_.Allocate(container_.File(), 0, container_.Size());
  if (allocated.Failed()) {
    start.allocation = SystemCallFailure{kFileAllocateError, containerPath_, allocated.ErrorCode()};
    return start;
  }
  start.journal =
      WriteJournal(fileSystem_, journalPath_, containerPath_, container_, ranges, replacements);
  if (!start.journal.Succeeded()) {
    return start;
  }
  ranges_ = ranges;
  replacements_ = replacements;
  newChunks_ = std::move(start.journal.newChunks);
  for (const JournalRange& range : ranges_) {
    // Writing the journal read these pages; unmapped again they take one
    // fault each when the copy writes them, instead of two.
    fileSystem_.ForgetViewPages(container_.View() + static_cast<std::size_t>(range.offset),
                                static_cast<std::size_t>(range.length));
  }
  return start;
}

JournaledCopy JournaledWrite::Copy(std::size_t i) {
  return CopyJournaledRange(container_.View(), ranges_[i], replacements_[i], newChunks_[i]);
}

std::optional<SystemCallFailure> JournaledWrite::Flush() {
  if (const SystemCallResult flushed = container_.Flush(); flushed.Failed()) {
    return SystemCallFailure{kFlushViewOfFileError, containerPath_, flushed.ErrorCode()};
  }
  if (const SystemCallResult synced = fileSystem_.FlushFile(container_.File()); synced.Failed()) {
    return SystemCallFailure{kFlushFileBuffersError, containerPath_, synced.ErrorCode()};
  }
  return std::nullopt;
}

std::optional<SystemCallFailure> JournaledWrite::RemoveJournal() {
  return ::RemoveJournal(fileSystem_, journalPath_);
}
