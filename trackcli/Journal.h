#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "common/SystemCallFailure.h"

// The rollback journal of an in-place patch: CONTAINER.journal holds the
// original bytes of every range the patch will overwrite. It is written and
// flushed to the disk before the container's first byte changes, and removed
// once the patched container is flushed; a journal found later means the
// patch may have been cut off, and its bytes put the container back.
//
// The file, all integers little-endian:
//   header, 32 bytes
//     0  8  magic "TKJOURNL"
//     8  4  format version, 1
//    12  4  range count N
//    16  8  the container's size
//    24  8  the container's identity: JournalChecksum of its identity sample
//   range table, N entries of 24 bytes
//     0  8  offset in the container
//     8  8  length
//    16  8  JournalChecksum of the range's original bytes
//   data: the original bytes of every range, in table order, back to back
//   trailer, 8 bytes: JournalChecksum of the header and the range table
//
// The trailer covers the data through the table's checksums, so the data is
// hashed once. A journal is complete only if it is exactly as long as its
// table says and every checksum matches; a journal cut off or garbled while
// it was being written cannot pass, and the container was not yet touched.
//
// The identity sample is the first 4 KiB (or fewer, if the container has
// fewer) of the container's bytes that lie outside every range, in offset
// order. The patch never changes them, so the sample is the same before,
// during and after the patch, yet it tells another file of the same size
// apart; reading two pages costs nothing beside the ranges themselves.
// Taking the gaps rather than only the header before the first range keeps
// the check meaningful when a range starts at or near offset 0.

// CONTAINER.journal beside the container.
std::wstring JournalPath(const std::wstring& containerPath);

struct JournalRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool operator==(const JournalRange&) const = default;
};

// Nothing failed, or the call that did and, when what had been written could
// not be removed, that removal's failure too.
struct JournalWriteResult {
  std::optional<SystemCallFailure> failure;
  std::optional<SystemCallFailure> removalFailure;

  bool Succeeded() const { return !failure.has_value(); }
};

// Writes the journal of the given ranges from the container's view, which
// still holds the original bytes, and flushes it to the disk. An existing
// journal is never overwritten. On failure whatever was written is removed.
// Throws RangeError, before creating anything, if a range leaves the
// container.
JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::byte* container, std::uint64_t containerSize,
                                const std::vector<JournalRange>& ranges);

enum class JournalState {
  Missing,     // no journal: nothing to recover
  Incomplete,  // cut off or garbled while being written; the container is untouched
  Complete,    // applies to this container
  // A whole journal of another container (another size or identity), or one
  // whose ranges do not fit the size it records: not to be applied here.
  ForeignContainer,
};

// A journal read back, mapped for as long as it is needed.
class JournalFile {
 public:
  explicit JournalFile(FileSystem& fileSystem);

  // Opens and checks the journal against the container's current bytes. A
  // missing journal is not a failure; one that cannot be opened or mapped is,
  // and State() then means nothing.
  std::optional<SystemCallFailure> Read(const std::wstring& journalPath, const std::byte* container,
                                        std::uint64_t containerSize);

  JournalState State() const { return state_; }
  // The ranges of a complete or foreign journal.
  const std::vector<JournalRange>& Ranges() const { return ranges_; }

  // Copies the original bytes back over every range of a Complete journal
  // into the view of the container it was read against; does nothing
  // otherwise. Running it again gives the same bytes.
  void Restore(std::byte* container) const;

  // Lets go of the file (Windows removes no file that is still mapped).
  void Release();

 private:
  JournalState Classify(const std::byte* journal, std::uint64_t journalSize,
                        const std::byte* container, std::uint64_t containerSize);

  MappedContainer file_;
  JournalState state_ = JournalState::Missing;
  std::vector<JournalRange> ranges_;
  const std::byte* data_ = nullptr;
};

// Removes the journal once the container no longer needs it.
std::optional<SystemCallFailure> RemoveJournal(FileSystem& fileSystem,
                                               const std::wstring& journalPath);

// The 64-bit checksum the journal uses: XXH64 with seed 0.
std::uint64_t JournalChecksum(const std::byte* bytes, std::size_t size);
