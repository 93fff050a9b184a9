#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "common/SystemCallFailure.h"

// The rollback journal of an in-place patch: CONTAINER.journal holds the
// original bytes of every range the patch will overwrite, and enough of the
// new bytes to tell, later, which of the two each part of a range holds. It
// is written and flushed to the disk, then marked complete and flushed again,
// before the container's first byte changes; it is removed once the patched
// container is flushed.
//
// The file, all integers little-endian:
//   header, 48 bytes
//     0  8  mark: "tkjournl" while it is written, "TKJOURN2" once complete
//     8  4  format version, 2
//    12  4  chunk size, 4096
//    16  8  range count N
//    24  8  the container's size
//    32  8  XXH3 of every byte of the container outside the ranges, in order
//    40  8  reserved, 0
//   range table, N entries of 24 bytes, in ascending offset, not overlapping
//     0  8  offset in the container
//     8  8  length
//    16  8  XXH3 of the range's original bytes
//   chunk table: for each range, for each of its chunks, 8 bytes: XXH3 of the
//     bytes the patch writes there. A range's chunks are cut at the
//     container's multiples of the chunk size, as its pages are.
//   head checksum, 8 bytes: XXH3 of bytes 8 up to here
//   data: the original bytes of every range, in table order, back to back
//
// Only the mark is written twice. A journal without the complete mark was
// cut off before the container changed; with it, anything that does not
// check out (a checksum, the length the table gives) is damage, never taken
// for a cut-off write. Journals of format 1 (mark "TKJOURNL", XXH64 and an
// identity sample of 4 KiB outside the ranges) are still read.

// The format this version writes; 1.0.0 wrote format 1 and cannot read it.
inline constexpr std::uint32_t kJournalFormat = 2;

// CONTAINER.journal beside the path given.
std::wstring JournalPath(const std::wstring& containerPath);

inline constexpr std::uint64_t kJournalChunkSize = 4096;

struct JournalRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool operator==(const JournalRange&) const = default;
};

// How many bytes the journal of these ranges takes on the disk.
std::uint64_t JournalFileSize(const std::vector<JournalRange>& ranges);

// A range's chunks as the journal cuts them, visit(offset, length) for each
// in order: they end at the container's multiples of the chunk size, so that
// a chunk is never more than one page of the file.
template <typename Visit>
void ForEachJournalChunk(const JournalRange& range, Visit&& visit) {
  const std::uint64_t end = range.offset + range.length;
  for (std::uint64_t at = range.offset; at < end;) {
    const std::uint64_t next = std::min(end, (at / kJournalChunkSize + 1) * kJournalChunkSize);
    visit(at, next - at);
    at = next;
  }
}

// The checksum the journal keeps of a chunk's new bytes.
std::uint64_t NewChunkChecksum(const std::byte* bytes, std::size_t size);

// A range to be written, with the checksums of the new bytes of each of its
// chunks, in order.
struct JournaledRange {
  JournalRange range;
  std::vector<std::uint64_t> newChunks;
};

struct JournalWriteResult {
  std::optional<SystemCallFailure> failure;
  // What had been written could not be removed either.
  std::optional<SystemCallFailure> removalFailure;

  bool Succeeded() const { return !failure.has_value(); }
};

// Writes the journal of the given ranges of the open container, which still
// holds the original bytes, read with positioned reads through buffer;
// flushes it, marks it complete and flushes it again. An existing journal is
// never overwritten. On failure whatever was written is removed. Throws
// RangeError, before creating anything, if a range leaves the container, the
// ranges are not ascending and apart, or a range has not one checksum per
// chunk. A failed read of the container is a "FileRead Error!" of it.
JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::wstring& containerPath, NativeHandle container,
                                std::uint64_t containerSize,
                                const std::vector<JournaledRange>& ranges,
                                std::span<std::byte> buffer);

enum class JournalState {
  Missing,  // no journal: nothing to recover
  // Never marked complete: the patch stopped before the container changed.
  CutOff,
  // Whole and this container's: Container() tells how far the patch got.
  Complete,
  // Marked complete, or of an older format, but something in it does not
  // check out: it cannot be trusted to undo anything.
  Damaged,
  // Whole, but of another container (another size, other bytes outside its
  // ranges), or the container holds what no patch could have left.
  ForeignContainer,
};

// What the container's ranges hold, chunk by chunk, against a complete
// journal.
struct RangeContents {
  std::uint64_t chunks = 0;
  std::uint64_t original = 0;  // chunks that hold their original bytes
  std::uint64_t patched = 0;   // chunks that hold the patch's bytes (both count, if equal)
  std::uint64_t neither = 0;
  // Known only for format 2: format 1 holds no checksums of the new bytes.
  bool known = false;

  bool FullyPatched() const { return known && patched == chunks; }
};

// A journal read back, mapped for as long as it is needed.
class JournalFile {
 public:
  explicit JournalFile(FileSystem& fileSystem);

  // Opens and checks the journal against the container's current bytes,
  // read guarded. A missing journal is not a failure; one that cannot be
  // opened or mapped is, and so is a fault reading the container; State()
  // then means nothing.
  std::optional<SystemCallFailure> Read(const std::wstring& journalPath,
                                        const std::wstring& containerPath,
                                        const MappedContainer& container);

  JournalState State() const { return state_; }
  // For Damaged and ForeignContainer: what did not check out, in words.
  const std::wstring& Why() const { return why_; }
  // The ranges of a complete journal.
  const std::vector<JournalRange>& Ranges() const { return ranges_; }
  const RangeContents& Contents() const { return contents_; }

  // Copies the original bytes back over every range of a complete journal,
  // in the container view it was read against: first the one chunk that is
  // neither old nor new, if there is one, which is then flushed to the file,
  // so that a cut-off restore never leaves two; then every other chunk in
  // order. Guarded: a container truncated under it fails the copy. Running
  // it again gives the same bytes.
  SystemCallResult Restore(FileSystem& fileSystem, std::byte* container) const;

  // Lets go of the file (Windows removes no file that is still mapped).
  void Release();

 private:
  JournalState Classify(const std::byte* journal, std::uint64_t journalSize,
                        const MappedContainer& container);
  JournalState ClassifyFormat1(const std::byte* journal, std::uint64_t journalSize,
                               const std::byte* container, std::uint64_t containerSize);
  JournalState Damaged(const std::wstring& why);
  JournalState Foreign(const std::wstring& why);
  JournalState Unreadable(const SystemCallResult& fault);

  FileSystem& fileSystem_;
  MappedContainer file_;
  JournalState state_ = JournalState::Missing;
  std::wstring why_;
  std::vector<JournalRange> ranges_;
  const std::byte* data_ = nullptr;
  RangeContents contents_;
  std::optional<std::uint64_t> neitherChunkOffset_;
  std::optional<SystemCallResult> readFault_;
};

// What a dry run checks of the journal: that its folder takes it, by making
// it (it must not exist yet) and removing it again.
std::optional<SystemCallFailure> CheckJournalCanBeMade(FileSystem& fileSystem,
                                                       const std::wstring& journalPath);

// Removes the journal once the container no longer needs it, and makes the
// removal durable.
std::optional<SystemCallFailure> RemoveJournal(FileSystem& fileSystem,
                                               const std::wstring& journalPath);
