#include "Journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "TextFormat.h"
#include "common/GuardedCopy.h"
#include "common/LibraryException.h"
#include "common/OutputFile.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

constexpr std::array<char, 8> kWritingMark = {'t', 'k', 'j', 'o', 'u', 'r', 'n', 'l'};
constexpr std::array<char, 8> kCompleteMark = {'T', 'K', 'J', 'O', 'U', 'R', 'N', '2'};
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kTableEntrySize = 24;
constexpr std::size_t kChecksumSize = 8;

// Format 1, as 1.0.0 wrote it.
constexpr std::array<char, 8> kFormat1Mark = {'T', 'K', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr std::size_t kFormat1HeaderSize = 32;
constexpr std::size_t kFormat1TrailerSize = 8;
constexpr std::size_t kFormat1IdentityLimit = 4096;

std::uint64_t Load64(const std::byte* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint64_t>(at[i]);
  }
  return value;
}

std::uint32_t Load32(const std::byte* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint32_t>(at[i]);
  }
  return value;
}

void Store64(std::byte* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<std::byte>(value >> (8 * i));
  }
}

void Store32(std::byte* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::byte>(value >> (8 * i));
  }
}

std::uint64_t Checksum(const std::byte* bytes, std::uint64_t size) {
  return XXH3_64bits(bytes, static_cast<std::size_t>(size));
}

bool RangeFits(const JournalRange& range, std::uint64_t containerSize) {
  return range.offset <= containerSize && range.length <= containerSize - range.offset;
}

// Ascending, apart, and inside the container.
bool RangesAreOrdered(const std::vector<JournalRange>& ranges, std::uint64_t containerSize) {
  std::uint64_t cursor = 0;
  for (const JournalRange& range : ranges) {
    if (!RangeFits(range, containerSize) || range.offset < cursor) {
      return false;
    }
    cursor = range.offset + range.length;
  }
  return true;
}

template <typename Visit>
void ForEachChunk(const JournalRange& range, Visit&& visit) {
  ForEachJournalChunk(range, visit);
}

std::uint64_t ChunkCount(const JournalRange& range) {
  if (range.length == 0) {
    return 0;
  }
  const std::uint64_t last = range.offset + range.length - 1;
  return last / kJournalChunkSize - range.offset / kJournalChunkSize + 1;
}

// XXH3 of every byte outside the (ordered) ranges: what the patch never
// touches, and so what tells this container from another copy of it. Read
// from the file rather than the view: most of these pages are never mapped
// otherwise, and first touches of a mapping cost more than the copy; a file
// that shrank fails the read.
std::optional<std::uint64_t> OutsideChecksum(FileSystem& fileSystem, NativeHandle container,
                                             std::uint64_t containerSize,
                                             const std::vector<JournalRange>& ranges,
                                             SystemCallResult& fault) {
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                       &XXH3_freeState);
  XXH3_64bits_reset(state.get());
  std::vector<std::byte> buffer(std::size_t{1} << 20);
  std::uint64_t cursor = 0;
  const auto take = [&](std::uint64_t end) {
    for (; cursor < end;) {
      const auto piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(end - cursor, buffer.size()));
      fault = fileSystem.ReadAt(container, cursor, buffer.data(), piece);
      if (fault.Failed()) {
        return false;
      }
      XXH3_64bits_update(state.get(), buffer.data(), piece);
      cursor += piece;
    }
    return true;
  };
  for (const JournalRange& range : ranges) {
    if (!take(range.offset)) {
      return std::nullopt;
    }
    cursor = range.offset + range.length;
  }
  if (!take(containerSize)) {
    return std::nullopt;
  }
  return XXH3_64bits_digest(state.get());
}

std::size_t HeadSize(std::uint64_t rangeCount, std::uint64_t chunkCount) {
  return kHeaderSize + static_cast<std::size_t>(rangeCount) * kTableEntrySize +
         static_cast<std::size_t>(chunkCount) * kChecksumSize + kChecksumSize;
}

SystemCallFailure Failure(const wchar_t* operation, const std::wstring& path,
                          const SystemCallResult& result) {
  return SystemCallFailure{operation, path, result.ErrorCode()};
}

bool StartsWith(const std::byte* bytes, std::uint64_t size, const std::array<char, 8>& mark) {
  return size >= mark.size() && std::memcmp(bytes, mark.data(), mark.size()) == 0;
}

// A file whose first bytes could be those of a journal still being written:
// the writing mark, a part of it, or nothing yet on the disk.
bool LooksBeingWritten(const std::byte* bytes, std::uint64_t size) {
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, 8));
  if (std::memcmp(bytes, kWritingMark.data(), length) == 0) {
    return true;
  }
  return std::all_of(bytes, bytes + length, [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

std::wstring JournalPath(const std::wstring& containerPath) { return containerPath + L".journal"; }

std::uint64_t JournalFileSize(const std::vector<JournalRange>& ranges) {
  std::uint64_t chunks = 0;
  std::uint64_t data = 0;
  for (const JournalRange& range : ranges) {
    chunks += ChunkCount(range);
    data += range.length;
  }
  return HeadSize(ranges.size(), chunks) + data;
}

std::uint64_t NewChunkChecksum(const std::byte* bytes, std::size_t size) {
  return Checksum(bytes, size);
}

JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::wstring& containerPath, NativeHandle container,
                                std::uint64_t containerSize,
                                const std::vector<JournaledRange>& journaled,
                                std::span<std::byte> buffer) {
  std::vector<JournalRange> ranges;
  std::uint64_t chunkCount = 0;
  for (const JournaledRange& range : journaled) {
    if (range.newChunks.size() != ChunkCount(range.range)) {
      throw RangeError();
    }
    ranges.push_back(range.range);
    chunkCount += range.newChunks.size();
  }
  if (!RangesAreOrdered(ranges, containerSize)) {
    throw RangeError();
  }
  JournalWriteResult result;
  SystemCallResult fault = SystemCallResult::Success();
  const std::optional<std::uint64_t> outside =
      OutsideChecksum(fileSystem, container, containerSize, ranges, fault);
  if (!outside) {
    result.failure = Failure(kFileReadError, containerPath, fault);
    return result;
  }
  // Each range read twice, a piece at a time: for its checksum, which the
  // head holds, then behind the head into the journal.
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                       &XXH3_freeState);
  const auto readRange = [&](const JournalRange& range, const auto& take) {
    for (std::uint64_t done = 0; done < range.length;) {
      const auto piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(range.length - done, buffer.size()));
      if (const SystemCallResult read =
              fileSystem.ReadAt(container, range.offset + done, buffer.data(), piece);
          read.Failed()) {
        result.failure = Failure(kFileReadError, containerPath, read);
        return false;
      }
      take(piece);
      done += piece;
    }
    return true;
  };
  std::vector<std::byte> head(HeadSize(ranges.size(), chunkCount));
  std::memcpy(head.data(), kWritingMark.data(), kWritingMark.size());
  Store32(head.data() + 8, kJournalFormat);
  Store32(head.data() + 12, static_cast<std::uint32_t>(kJournalChunkSize));
  Store64(head.data() + 16, ranges.size());
  Store64(head.data() + 24, containerSize);
  Store64(head.data() + 32, *outside);
  std::byte* at = head.data() + kHeaderSize;
  for (const JournalRange& range : ranges) {
    XXH3_64bits_reset(state.get());
    if (!readRange(range, [&](std::size_t piece) {
          XXH3_64bits_update(state.get(), buffer.data(), piece);
        })) {
      return result;
    }
    Store64(at, range.offset);
    Store64(at + 8, range.length);
    Store64(at + 16, XXH3_64bits_digest(state.get()));
    at += kTableEntrySize;
  }
  for (const JournaledRange& range : journaled) {
    for (const std::uint64_t sum : range.newChunks) {
      Store64(at, sum);
      at += kChecksumSize;
    }
  }
  Store64(at, Checksum(head.data() + 8, head.size() - 8 - kChecksumSize));

  OutputFile file(fileSystem);
  if (const OutputFile::Result failed = file.CreateNew(journalPath)) {
    // Whatever is there is not ours to remove.
    result.failure = failed;
    return result;
  }
  // A step after a failed one does nothing; the close gives the first failure.
  file.Write(head.data(), head.size());
  for (const JournalRange& range : ranges) {
    if (!readRange(range, [&](std::size_t piece) { file.Write(buffer.data(), piece); })) {
      break;
    }
  }
  if (!result.failure) {
    // Everything is on the disk before the mark says so, and the mark is on
    // the disk before the container changes.
    file.Flush();
    file.WriteAt(0, reinterpret_cast<const std::byte*>(kCompleteMark.data()), kCompleteMark.size());
    file.Flush();
  }
  OutputFile::Result failed = file.Close();
  if (result.failure) {
    failed = result.failure;
  } else if (!failed) {
    // Until its name is on the disk too, a power cut could lose the journal.
    if (const SystemCallResult durable = fileSystem.FlushFolder(FolderOfFile(journalPath));
        durable.Failed()) {
      failed = Failure(kFlushFileBuffersError, journalPath, durable);
    }
  }
  if (failed) {
    // A part-written journal would block the next patch until recover ran.
    result.failure = failed;
    const SystemCallResult removed = fileSystem.RemoveFile(journalPath);
    if (removed.Failed()) {
      result.removalFailure = Failure(kDeleteFileError, journalPath, removed);
    }
  }
  return result;
}

JournalFile::JournalFile(FileSystem& fileSystem)
    : fileSystem_(fileSystem), file_(fileSystem, AccessProfile::ReadStreamFile) {}

std::optional<SystemCallFailure> JournalFile::Read(const std::wstring& journalPath,
                                                   const std::wstring& containerPath,
                                                   const MappedContainer& container) {
  Release();
  // Created but not one byte written yet; and an empty file cannot be mapped.
  const MapAttempt attempt =
      file_.OpenAndMap(journalPath, [](std::uint64_t size) { return size > 0; });
  if (attempt.step == MapAttempt::Step::SizeRefused) {
    state_ = JournalState::CutOff;
    return std::nullopt;
  }
  if (attempt.step == MapAttempt::Step::OpenFailed && IsMissingFile(attempt.failure.code)) {
    state_ = JournalState::Missing;
    return std::nullopt;
  }
  if (!attempt.Mapped()) {
    Release();
    return attempt.failure;
  }
  state_ = Classify(file_.View(), file_.Size(), container);
  if (state_ != JournalState::Complete) {
    ranges_.clear();
  }
  if (readFault_) {
    const SystemCallFailure failure{kFileReadError, containerPath, readFault_->ErrorCode()};
    Release();
    return failure;
  }
  return std::nullopt;
}

JournalState JournalFile::Damaged(const std::wstring& why) {
  why_ = why;
  return JournalState::Damaged;
}

JournalState JournalFile::Unreadable(const SystemCallResult& fault) {
  readFault_ = fault;
  return JournalState::Damaged;
}

JournalState JournalFile::Foreign(const std::wstring& why) {
  why_ = why;
  return JournalState::ForeignContainer;
}

JournalState JournalFile::Classify(const std::byte* journal, std::uint64_t journalSize,
                                   const MappedContainer& mapped) {
  const std::byte* const container = mapped.View();
  const std::uint64_t containerSize = mapped.Size();
  if (StartsWith(journal, journalSize, kFormat1Mark)) {
    return ClassifyFormat1(journal, journalSize, container, containerSize);
  }
  const bool beingWritten = LooksBeingWritten(journal, journalSize);
  if (!beingWritten && !StartsWith(journal, journalSize, kCompleteMark)) {
    return Damaged(L"it does not begin as a journal does");
  }
  // Whatever does not check out in a journal never marked complete was cut
  // off while it was written; in one marked complete it is damage.
  const auto unreadable = [&](const std::wstring& why) {
    return beingWritten ? JournalState::CutOff : Damaged(why);
  };
  if (journalSize < kHeaderSize + kChecksumSize) {
    return unreadable(L"it is too short to hold its header");
  }
  if (Load32(journal + 8) != kJournalFormat || Load32(journal + 12) != kJournalChunkSize) {
    return unreadable(L"its header is garbled");
  }
  const std::uint64_t rangeCount = Load64(journal + 16);
  const std::uint64_t recordedSize = Load64(journal + 24);
  if (rangeCount > (journalSize - kHeaderSize - kChecksumSize) / kTableEntrySize) {
    return unreadable(L"its header is garbled");
  }
  std::vector<JournalRange> ranges;
  std::uint64_t chunkCount = 0;
  std::uint64_t dataSize = 0;
  for (std::uint64_t i = 0; i < rangeCount; ++i) {
    const std::byte* entry = journal + kHeaderSize + static_cast<std::size_t>(i) * kTableEntrySize;
    const JournalRange range{Load64(entry), Load64(entry + 8)};
    if (!RangeFits(range, recordedSize)) {
      return unreadable(L"its range table is garbled");
    }
    ranges.push_back(range);
    chunkCount += ChunkCount(range);
    dataSize += range.length;
  }
  const std::uint64_t tableEnd = kHeaderSize + rangeCount * kTableEntrySize;
  if (chunkCount > (journalSize - tableEnd - kChecksumSize) / kChecksumSize) {
    return unreadable(L"it is shorter than its range table says");
  }
  const std::size_t headSize = HeadSize(rangeCount, chunkCount);
  if (Load64(journal + headSize - kChecksumSize) !=
      Checksum(journal + 8, headSize - 8 - kChecksumSize)) {
    return unreadable(L"the checksum of its header and tables does not match");
  }
  if (!RangesAreOrdered(ranges, recordedSize)) {
    return unreadable(L"its ranges overlap");
  }
  if (journalSize - headSize != dataSize) {
    return unreadable(journalSize - headSize < dataSize
                          ? L"it is " + GroupedNumber(dataSize - (journalSize - headSize)) +
                                L" bytes shorter than its range table says"
                          : L"it is " + GroupedNumber(journalSize - headSize - dataSize) +
                                L" bytes longer than its range table says");
  }
  const std::byte* data = journal + headSize;
  const std::byte* at = data;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::byte* entry = journal + kHeaderSize + i * kTableEntrySize;
    if (Checksum(at, ranges[i].length) != Load64(entry + 16)) {
      return unreadable(L"the checksum of range " + std::to_wstring(i + 1) +
                        L"'s bytes does not match");
    }
    at += static_cast<std::size_t>(ranges[i].length);
  }
  // The journal is whole; now the container must be one it can have been
  // left as.
  if (containerSize != recordedSize) {
    return Foreign(L"it is the journal of a container of " + GroupedNumber(recordedSize) +
                   L" bytes");
  }
  SystemCallResult fault = SystemCallResult::Success();
  const std::optional<std::uint64_t> outside =
      OutsideChecksum(fileSystem_, mapped.File(), mapped.Size(), ranges, fault);
  if (!outside) {
    return Unreadable(fault);
  }
  if (*outside != Load64(journal + 32)) {
    return Foreign(
        L"the container's bytes outside the journal's ranges differ from those it "
        L"was made with");
  }
  ranges_ = std::move(ranges);
  data_ = data;
  contents_ = {};
  contents_.known = true;
  const std::byte* original = data_;
  const std::byte* newSum = journal + tableEnd;
  // Read from the file, as the bytes outside: a hole read through a shared
  // view can take a page (tmpfs does), which on a full disk is a fault, and
  // a recover that refuses the journal is to leave the container's blocks
  // as they were.
  std::vector<std::byte> current(static_cast<std::size_t>(kJournalChunkSize));
  SystemCallResult chunkFault = SystemCallResult::Success();
  for (const JournalRange& range : ranges_) {
    ForEachChunk(range, [&](std::uint64_t offset, std::uint64_t length) {
      if (!chunkFault.Failed()) {
        const auto size = static_cast<std::size_t>(length);
        chunkFault = fileSystem_.ReadAt(mapped.File(), offset, current.data(), size);
        if (!chunkFault.Failed()) {
          const bool isOriginal = std::memcmp(current.data(), original, size) == 0;
          const bool isPatched = Checksum(current.data(), size) == Load64(newSum);
          ++contents_.chunks;
          contents_.original += isOriginal ? 1 : 0;
          contents_.patched += isPatched ? 1 : 0;
          if (!isOriginal && !isPatched) {
            ++contents_.neither;
            neitherChunkOffset_ = offset;
          }
        }
      }
      original += static_cast<std::size_t>(length);
      newSum += kChecksumSize;
    });
  }
  if (chunkFault.Failed()) {
    return Unreadable(chunkFault);
  }
  if (beingWritten) {
    // The patch changes nothing before the mark is on the disk.
    if (contents_.original == contents_.chunks) {
      return JournalState::CutOff;
    }
    return Damaged(L"it was never marked complete, yet the container's ranges have changed");
  }
  // A cut-off copy leaves at most the one chunk it was writing half done.
  if (contents_.neither > 1) {
    return Foreign(GroupedNumber(contents_.neither) +
                   L" parts of the container's ranges hold neither their original bytes nor "
                   L"the patch's: something else has changed it since");
  }
  return JournalState::Complete;
}

JournalState JournalFile::ClassifyFormat1(const std::byte* journal, std::uint64_t journalSize,
                                          const std::byte* container, std::uint64_t containerSize) {
  if (journalSize < kFormat1HeaderSize + kFormat1TrailerSize || Load32(journal + 8) != 1) {
    return Damaged(L"its header is garbled");
  }
  const std::uint64_t count = Load32(journal + 12);
  if (count > (journalSize - kFormat1HeaderSize - kFormat1TrailerSize) / kTableEntrySize) {
    return Damaged(L"it is shorter than its range table says");
  }
  const std::size_t headSize =
      kFormat1HeaderSize + static_cast<std::size_t>(count) * kTableEntrySize;
  if (Load64(journal + journalSize - kFormat1TrailerSize) != XXH64(journal, headSize, 0)) {
    return Damaged(L"the checksum of its header and table does not match");
  }
  std::uint64_t dataLeft = journalSize - headSize - kFormat1TrailerSize;
  const std::byte* data = journal + headSize;
  const std::byte* at = data;
  std::vector<JournalRange> ranges;
  for (std::size_t i = 0; i < count; ++i) {
    const std::byte* entry = journal + kFormat1HeaderSize + i * kTableEntrySize;
    const JournalRange range{Load64(entry), Load64(entry + 8)};
    if (range.length > dataLeft) {
      return Damaged(L"it is shorter than its range table says");
    }
    if (XXH64(at, static_cast<std::size_t>(range.length), 0) != Load64(entry + 16)) {
      return Damaged(L"the checksum of range " + std::to_wstring(i + 1) +
                     L"'s bytes does not match");
    }
    dataLeft -= range.length;
    at += static_cast<std::size_t>(range.length);
    ranges.push_back(range);
  }
  if (dataLeft != 0) {
    return Damaged(L"it is longer than its range table says");
  }
  const std::uint64_t recordedSize = Load64(journal + 16);
  for (const JournalRange& range : ranges) {
    if (!RangeFits(range, recordedSize)) {
      return Damaged(L"its range table is garbled");
    }
  }
  if (containerSize != recordedSize) {
    return Foreign(L"it is the journal of a container of " + GroupedNumber(recordedSize) +
                   L" bytes");
  }
  // The identity: the first 4 KiB outside every range, in offset order.
  std::vector<JournalRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(),
            [](const JournalRange& a, const JournalRange& b) { return a.offset < b.offset; });
  std::vector<std::byte> sample;
  std::uint64_t cursor = 0;
  // Bytes before the first range are the container's header, which another
  // copy of it shares: a sample of them alone tells no copy from another.
  const std::uint64_t header = sorted.empty() ? 0 : sorted.front().offset;
  bool pastHeader = false;
  const auto take = [&](std::uint64_t end) {
    const std::uint64_t taken =
        std::min<std::uint64_t>(end - cursor, kFormat1IdentityLimit - sample.size());
    pastHeader = pastHeader || (taken > 0 && cursor >= header);
    const std::byte* from = container + static_cast<std::size_t>(cursor);
    sample.insert(sample.end(), from, from + static_cast<std::size_t>(taken));
  };
  for (const JournalRange& range : sorted) {
    if (range.offset > cursor) {
      take(range.offset);
    }
    cursor = std::max(cursor, range.offset + range.length);
  }
  if (containerSize > cursor) {
    take(containerSize);
  }
  if (XXH64(sample.data(), sample.size(), 0) != Load64(journal + 24)) {
    return Foreign(
        L"the container's bytes outside the journal's ranges differ from those it "
        L"was made with");
  }
  if (!pastHeader) {
    return Foreign(L"it cannot be proven this container's: written by 1.0.0, it checks only the " +
                   GroupedNumber(sample.size()) +
                   L" bytes before its first range, which another copy of the container shares");
  }
  ranges_ = std::move(ranges);
  data_ = data;
  contents_ = {};
  return JournalState::Complete;
}

SystemCallResult JournalFile::Restore(FileSystem& fileSystem, std::byte* container) const {
  if (state_ != JournalState::Complete) {
    return SystemCallResult::Success();
  }
  CopyGuard guard;
  const auto restoreChunk = [&](const std::byte* original, std::uint64_t offset,
                                std::uint64_t length) {
    return guard.Copy(container + static_cast<std::size_t>(offset), original,
                      static_cast<std::size_t>(length));
  };
  const std::byte* original = data_;
  if (neitherChunkOffset_) {
    // Found again by walking the ranges: its original bytes are where the
    // walk stands when it reaches it.
    for (const JournalRange& range : ranges_) {
      if (*neitherChunkOffset_ >= range.offset &&
          *neitherChunkOffset_ < range.offset + range.length) {
        const std::uint64_t offset = *neitherChunkOffset_;
        const std::uint64_t length =
            std::min(range.offset + range.length,
                     (offset / kJournalChunkSize + 1) * kJournalChunkSize) -
            offset;
        const SystemCallResult put =
            restoreChunk(original + (offset - range.offset), offset, length);
        if (put.Failed()) {
          return put;
        }
        const SystemCallResult flushed = fileSystem.FlushView(
            container + static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        if (flushed.Failed()) {
          return flushed;
        }
        break;
      }
      original += static_cast<std::size_t>(range.length);
    }
    original = data_;
  }
  SystemCallResult result = SystemCallResult::Success();
  for (const JournalRange& range : ranges_) {
    ForEachChunk(range, [&](std::uint64_t offset, std::uint64_t length) {
      if (!result.Failed()) {
        result = restoreChunk(original + (offset - range.offset), offset, length);
      }
    });
    if (result.Failed()) {
      return result;
    }
    original += static_cast<std::size_t>(range.length);
  }
  return result;
}

void JournalFile::Release() {
  file_.Release();
  ranges_.clear();
  data_ = nullptr;
  contents_ = {};
  neitherChunkOffset_.reset();
  readFault_.reset();
  why_.clear();
}

std::optional<SystemCallFailure> CheckJournalCanBeMade(FileSystem& fileSystem,
                                                       const std::wstring& journalPath) {
  NativeHandle file = 0;
  if (const SystemCallResult created = fileSystem.CreateNew(journalPath, file); created.Failed()) {
    return Failure(kFileCreateError, journalPath, created);
  }
  fileSystem.CloseFile(file);
  // Left behind, an empty journal would only be taken for one cut off before
  // the container changed, which recover removes.
  if (const SystemCallResult removed = fileSystem.RemoveFile(journalPath); removed.Failed()) {
    return Failure(kDeleteFileError, journalPath, removed);
  }
  return std::nullopt;
}

std::optional<SystemCallFailure> RemoveJournal(FileSystem& fileSystem,
                                               const std::wstring& journalPath) {
  const SystemCallResult removed = fileSystem.RemoveFile(journalPath);
  if (removed.Failed()) {
    return Failure(kDeleteFileError, journalPath, removed);
  }
  // A journal that came back after a power cut would undo a finished patch.
  const SystemCallResult durable = fileSystem.FlushFolder(FolderOfFile(journalPath));
  if (durable.Failed()) {
    return Failure(kFlushFileBuffersError, FolderOfFile(journalPath), durable);
  }
  return std::nullopt;
}
