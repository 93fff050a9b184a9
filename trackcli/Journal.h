#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "OpenedFile.h"
#include "common/FileSystem.h"
#include "common/PageBuffer.h"
#include "common/ReadAhead.h"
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
// The head is written in full once the data is, the writing mark still in
// front of it; the complete mark replaces that mark only when every other
// byte is on the disk. A journal without the complete mark was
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

// The checksums of the chunks of bytes that go to place in the container,
// appended to sums in order.
void AppendNewChunkChecksums(std::uint64_t place, std::span<const std::byte> bytes,
                             std::vector<std::uint64_t>& sums);

// The ranges' new bytes, opened a few files at a time in the ranges' order.
struct NewBytesBatch {
  // One for each range from the first asked for, as long as its range.
  std::vector<FileBytes> bytes;
  // Why the range after these has none: it could not be opened, or another
  // file now has its name. Told once the bytes before it are read, as they
  // would be read one file at a time.
  std::optional<SystemCallFailure> failure;
  bool replaced = false;
};

// Whether the new bytes read are still those the command checked: a
// failure, or `changed` when the file is no longer the one checked.
struct NewBytesCheck {
  std::optional<SystemCallFailure> failure;
  bool changed = false;

  bool Fine() const { return !failure && !changed; }
};

// Where the journal reads the new bytes from, in the pass that reads the
// original ones: each checksum is then taken while the journal is written.
class NewBytesSource {
 public:
  virtual ~NewBytesSource() = default;
  // The bytes of range first and those after it; what was opened for the
  // batch before may be let go.
  virtual NewBytesBatch Open(std::size_t first) = 0;
  // The failure to tell when a read of range's new bytes failed.
  virtual SystemCallFailure ReadFailure(std::size_t range, const SystemCallResult& read) = 0;
  // Each piece of range's new bytes as read, in order, at offset `at` of
  // the range; then Finish once the range is read whole. Only bytes that
  // pass both go into the journal, and so into the container.
  virtual NewBytesCheck Check(std::size_t range, std::uint64_t at,
                              std::span<const std::byte> bytes) = 0;
  virtual NewBytesCheck Finish(std::size_t range) = 0;
};

struct JournalWriteResult {
  std::optional<SystemCallFailure> failure;
  // The range whose new bytes are now another file's, or another version
  // of the file checked: nothing else failed.
  std::optional<std::size_t> replacedRange;
  // What had been written could not be removed either.
  std::optional<SystemCallFailure> removalFailure;

  bool Succeeded() const { return !failure.has_value() && !replacedRange.has_value(); }
};

// Writes the journal of the given ranges of the open container, which still
// holds the original bytes, read ahead through the pool with positioned reads;
// flushes it, marks it complete and flushes it again. An existing journal is
// never overwritten. On failure whatever was written is removed. Throws
// RangeError, before creating anything, if a range leaves the container, the
// ranges are not ascending and apart, or a range has not one checksum per
// chunk. A failed read of the container is a "FileRead Error!" of it.
JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::wstring& containerPath, NativeHandle container,
                                std::uint64_t containerSize,
                                const std::vector<JournaledRange>& ranges, ReadPool& pool);

// The same, with the checksums of the new bytes taken in the same pass:
// each piece of a range's original bytes is read beside the same piece of
// its new bytes. Each range's newChunks, empty on the way in, is filled. A
// failed read of the new bytes, or a source that cannot give them, stops it
// as a failed read of the container does: nothing of the journal is left.
JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::wstring& containerPath, NativeHandle container,
                                std::uint64_t containerSize, std::vector<JournaledRange>& ranges,
                                ReadPool& pool, NewBytesSource& newBytes);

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
  // Another user may have written it: owned by neither the container's owner
  // nor this user (nor root), or writable by others. Not read at all.
  Untrusted,
};

// What the container's ranges hold, chunk by chunk, against a complete
// journal.
struct RangeContents {
  std::uint64_t chunks = 0;
  std::uint64_t original = 0;  // chunks that hold their original bytes
  std::uint64_t patched = 0;   // chunks that hold the patch's bytes (both count, if equal)
  std::uint64_t neither = 0;
  // Bytes of the chunks, in table order, that hold their original bytes
  // after the last chunk that does not: what a patch never reached.
  std::uint64_t originalTail = 0;
  // A chunk that does not hold its original bytes comes after one that does:
  // no patch cut off in table order leaves that.
  bool changedAfterOriginal = false;
  // Known only for format 2: format 1 holds no checksums of the new bytes.
  bool known = false;

  bool FullyPatched() const { return known && patched == chunks; }
};

// What putting back wrote before it ended: the ranges whose every byte it
// wrote, and the bytes, each once.
struct PutBackProgress {
  std::uint64_t ranges = 0;
  std::uint64_t bytes = 0;
};

// A journal read back through positioned reads, held open for as long as it
// is needed. Nothing of it or of the container is mapped, and neither is
// ever read whole: each goes through one buffer of a few MiB, so a file
// another program shrinks makes a read come up short, never a signal.
class JournalFile {
 public:
  explicit JournalFile(FileSystem& fileSystem);

  // Opens and checks the journal against the container's current bytes. A
  // missing journal is not a failure; one that cannot be opened or read
  // whole is, and so is a fault reading the container: the failure names
  // the file whose read failed, and State() then means nothing.
  std::optional<SystemCallFailure> Read(const std::wstring& journalPath,
                                        const std::wstring& containerPath,
                                        const OpenedFile& container);

  JournalState State() const { return state_; }
  // For Damaged, ForeignContainer and Untrusted: what did not check out, in
  // words.
  const std::wstring& Why() const { return why_; }
  // The ranges of a complete journal.
  const std::vector<JournalRange>& Ranges() const { return ranges_; }
  const RangeContents& Contents() const { return contents_; }

  // Writes the original bytes back over every range of a complete journal,
  // into the container it was read against: first the one chunk that is
  // neither old nor new, if there is one, which is then flushed to the file,
  // so that a cut-off undo never leaves two; then every other chunk in
  // order. Each piece is read from the journal again and written only if it
  // is what Read checked, and only while the container keeps its size (a
  // write past the end of a file another program cut would grow it again).
  // Running it again gives the same bytes. The caller flushes the container;
  // done counts what was written, however far it came.
  std::optional<SystemCallFailure> PutBack(const OpenedFile& container, PutBackProgress& done);

  // Lets go of the file (Windows removes no file that is still open).
  void Release();

 private:
  JournalState Classify(const OpenedFile& container);
  JournalState ClassifyFormat1(std::span<const std::byte> header, const OpenedFile& container);
  // Judges the container's ranges chunk by chunk against the journal's
  // original bytes and, where known (format 2), its checksums of the new ones.
  bool CompareRanges(const OpenedFile& container, std::optional<std::uint64_t> newSumsAt);
  // Reads the journal's original bytes of every range once, checks each
  // range against its checksum, and keeps a checksum of each piece for the
  // reads after it. Returns the number of the first range that does not
  // match, or 0.
  template <typename RangeChecksum>
  std::size_t CheckOriginalBytes(const std::vector<std::uint64_t>& recorded,
                                 RangeChecksum&& checksum);
  // The journal's original bytes of one piece, read again and checked
  // against what CheckOriginalBytes saw.
  bool ReadOriginalPiece(std::uint64_t journalOffset, std::size_t length, std::size_t piece,
                         std::byte* into);
  bool ReadJournal(std::uint64_t offset, std::byte* into, std::size_t size);
  // Hands [from, to) of the journal to visit a buffer at a time, each piece
  // a whole number of units.
  template <typename Visit>
  bool ReadJournalInPieces(std::uint64_t from, std::uint64_t to, std::size_t unit, Visit&& visit);
  // The range table of count entries at from: into ranges_, and each
  // range's checksum into checksums.
  bool KeepTable(std::uint64_t from, std::uint64_t count, std::vector<std::uint64_t>& checksums);
  bool ReadContainer(const OpenedFile& container, std::uint64_t offset, std::byte* into,
                     std::size_t size);
  JournalState Damaged(const std::wstring& why);
  JournalState Foreign(const std::wstring& why);
  // A read failed: readFault_ says which; Read reports it.
  JournalState Unreadable();

  FileSystem& fileSystem_;
  OpenedFile file_;
  std::wstring containerPath_;
  std::optional<PageBuffer> buffer_;
  JournalState state_ = JournalState::Missing;
  std::wstring why_;
  std::vector<JournalRange> ranges_;
  // Where the original bytes begin in the journal.
  std::uint64_t dataOffset_ = 0;
  // XXH3 of each piece of the original bytes, in the order they are read.
  std::vector<std::uint64_t> pieceSums_;
  RangeContents contents_;
  std::optional<std::uint64_t> neitherChunkOffset_;
  std::optional<SystemCallFailure> readFault_;
};

// Whether the file begins as a complete journal of this version for a
// container of that size: worth judging against it. Cheap: the header alone.
bool MayBeJournalOf(FileSystem& fileSystem, const std::wstring& journalPath,
                    std::uint64_t containerSize);

// What a dry run checks of the journal: that its folder takes it, by making
// it (it must not exist yet) and removing it again.
std::optional<SystemCallFailure> CheckJournalCanBeMade(FileSystem& fileSystem,
                                                       const std::wstring& journalPath);

// Removes the journal once the container no longer needs it, and makes the
// removal durable.
std::optional<SystemCallFailure> RemoveJournal(FileSystem& fileSystem,
                                               const std::wstring& journalPath);
