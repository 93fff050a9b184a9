#include "Journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "TextFormat.h"
#include "Xxh3.h"
#include "common/LibraryException.h"
#include "common/OutputFile.h"
#include "common/ReadAhead.h"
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

using HashState = std::unique_ptr<Xxh3Stream>;

HashState NewHashState() { return std::make_unique<Xxh3Stream>(); }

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
  return Xxh3(bytes, static_cast<std::size_t>(size));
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
// from the file ahead of the checksum, which takes the pieces in order; a
// file that shrank fails the read.
std::optional<std::uint64_t> OutsideChecksum(ReadPool& pool, NativeHandle file, std::uint64_t size,
                                             const std::vector<JournalRange>& ranges,
                                             SystemCallResult& fault) {
  std::vector<ReadPiece> pieces;
  std::uint64_t cursor = 0;
  const auto take = [&](std::uint64_t end) {
    AppendPieces(pieces, cursor, {file, cursor, static_cast<std::size_t>(end - cursor)},
                 pool.PieceCapacity());
  };
  for (const JournalRange& range : ranges) {
    take(range.offset);
    cursor = range.offset + range.length;
  }
  take(size);
  const HashState state = NewHashState();
  ReadAhead reads(pool, std::move(pieces), {}, ReadAhead::Extent::Whole);
  while (const ReadOutcome* piece = reads.Next()) {
    if (piece->Failed()) {
      fault = piece->read;
      return std::nullopt;
    }
    state->Update(piece->bytes.data(), piece->bytes.size());
  }
  return state->Digest();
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

void AppendNewChunkChecksums(std::uint64_t place, std::span<const std::byte> bytes,
                             std::vector<std::uint64_t>& sums) {
  ForEachJournalChunk({place, bytes.size()}, [&](std::uint64_t chunk, std::uint64_t length) {
    sums.push_back(Checksum(bytes.data() + (chunk - place), length));
  });
}

namespace {

// The pieces of a batch of ranges' original bytes, each with the same piece
// of the range's new bytes beside it when those are read too.
std::vector<ReadPiece> BatchPieces(NativeHandle container, std::span<const JournaledRange> ranges,
                                   const NewBytesBatch* batch, std::size_t pieceSize) {
  std::vector<ReadPiece> pieces;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const JournalRange& range = ranges[k].range;
    const std::size_t from = pieces.size();
    AppendPieces(pieces, range.offset,
                 {container, range.offset, static_cast<std::size_t>(range.length)}, pieceSize);
    if (batch == nullptr) {
      continue;
    }
    const FileBytes& source = batch->bytes[k];
    for (std::size_t p = from; p < pieces.size(); ++p) {
      pieces[p].second = FileBytes{source.file, source.offset + (pieces[p].place - range.offset),
                                   pieces[p].first.length};
    }
  }
  return pieces;
}

// A check of range's new bytes into the result: false when it stops the
// journal.
bool Take(const NewBytesCheck& check, std::size_t range, JournalWriteResult& result) {
  if (check.failure) {
    result.failure = check.failure;
  } else if (check.changed) {
    result.replacedRange = range;
  }
  return check.Fine();
}

// A journal being written, removed if the pass is left by an exception (the
// standard library's when memory runs out): one never marked complete would
// stand in the way of the next patch, and nothing would say it is there.
class UnfinishedJournal {
 public:
  UnfinishedJournal(FileSystem& fileSystem, const std::wstring& path)
      : fileSystem_(fileSystem), path_(path) {}
  UnfinishedJournal(const UnfinishedJournal&) = delete;
  UnfinishedJournal& operator=(const UnfinishedJournal&) = delete;
  ~UnfinishedJournal() {
    if (!created_) {
      return;
    }
    try {
      static_cast<void>(fileSystem_.RemoveFile(path_));
    } catch (...) {
      // Memory for the path's system form ran out too: the journal stays,
      // cut off, and recover removes it.
    }
  }

  void Created() { created_ = true; }
  // The pass reached its end, which removes the journal itself if it failed.
  void Ended() { created_ = false; }

 private:
  FileSystem& fileSystem_;
  const std::wstring& path_;
  bool created_ = false;
};

// newBytes null: every range's checksums were given.
JournalWriteResult WriteJournalPass(FileSystem& fileSystem, const std::wstring& journalPath,
                                    const std::wstring& containerPath, NativeHandle container,
                                    std::uint64_t containerSize,
                                    std::vector<JournaledRange>& journaled, ReadPool& pool,
                                    NewBytesSource* newBytes) {
  std::vector<JournalRange> ranges;
  std::uint64_t chunkCount = 0;
  for (const JournaledRange& range : journaled) {
    const std::uint64_t chunks = ChunkCount(range.range);
    if (range.newChunks.size() != (newBytes == nullptr ? chunks : 0)) {
      throw RangeError();
    }
    ranges.push_back(range.range);
    chunkCount += chunks;
  }
  // A piece beside the new bytes is half the pool's room, and whole chunks,
  // so that no chunk's checksum is cut in two.
  constexpr auto kChunk = static_cast<std::size_t>(kJournalChunkSize);
  const std::size_t pieceSize =
      newBytes == nullptr ? pool.PieceCapacity() : pool.PieceCapacity() / 2 / kChunk * kChunk;
  if (!RangesAreOrdered(ranges, containerSize) || pieceSize == 0) {
    throw RangeError();
  }
  JournalWriteResult result;
  SystemCallResult fault = SystemCallResult::Success();
  const std::optional<std::uint64_t> outside =
      OutsideChecksum(pool, container, containerSize, ranges, fault);
  if (!outside) {
    result.failure = Failure(kFileReadError, containerPath, fault);
    return result;
  }
  // One pass over the ranges: each piece goes into the journal behind a head
  // that still says it is being written, and into its range's checksum; the
  // head, whole, follows the body, and the complete mark only both on the
  // disk.
  std::vector<std::byte> head(HeadSize(ranges.size(), chunkCount));
  std::memcpy(head.data(), kWritingMark.data(), kWritingMark.size());
  // Before the file, so that it is closed when this removes it.
  UnfinishedJournal unfinished(fileSystem, journalPath);
  OutputFile file(fileSystem);
  if (const OutputFile::Result failed = file.CreateNew(journalPath)) {
    // Whatever is there is not ours to remove.
    result.failure = failed;
    return result;
  }
  unfinished.Created();
  // A step after a failed one does nothing; the close gives the first failure.
  file.Write(head.data(), head.size());
  Store32(head.data() + 8, kJournalFormat);
  Store32(head.data() + 12, static_cast<std::uint32_t>(kJournalChunkSize));
  Store64(head.data() + 16, ranges.size());
  Store64(head.data() + 24, containerSize);
  Store64(head.data() + 32, *outside);
  const HashState state = NewHashState();
  const auto stopped = [&] { return !result.Succeeded(); };
  std::byte* at = head.data() + kHeaderSize;
  // A batch of ranges at a time: as many as the source has open at once.
  for (std::size_t first = 0; first < journaled.size() && !stopped();) {
    NewBytesBatch batch;
    if (newBytes != nullptr) {
      batch = newBytes->Open(first);
      if (batch.bytes.size() > journaled.size() - first ||
          (batch.bytes.empty() && !batch.failure && !batch.replaced)) {
        throw RangeError();
      }
    }
    const std::size_t end = newBytes == nullptr ? journaled.size() : first + batch.bytes.size();
    const std::span<const JournaledRange> batchRanges(journaled.data() + first, end - first);
    PieceWork work;
    if (newBytes != nullptr) {
      work = [](const ReadPiece& piece, std::span<const std::byte> bytes,
                std::vector<std::uint64_t>& sums) {
        AppendNewChunkChecksums(piece.place, bytes.subspan(piece.first.length), sums);
      };
    }
    ReadAhead reads(
        pool,
        BatchPieces(container, batchRanges, newBytes == nullptr ? nullptr : &batch, pieceSize),
        std::move(work), ReadAhead::Extent::Whole, newBytes == nullptr ? 0 : pieceSize / kChunk);
    for (std::size_t k = first; k < end && !stopped(); ++k) {
      JournaledRange& range = journaled[k];
      state->Reset();
      for (std::uint64_t done = 0; done < range.range.length;) {
        const ReadOutcome* piece = reads.Next();
        if (piece->Failed()) {
          result.failure = piece->failedRead == 0
                               ? Failure(kFileReadError, containerPath, piece->read)
                               : newBytes->ReadFailure(k, piece->read);
          break;
        }
        const std::span<const std::byte> original = piece->bytes.first(piece->piece->first.length);
        if (newBytes != nullptr &&
            !Take(newBytes->Check(k, done, piece->bytes.subspan(original.size())), k, result)) {
          break;
        }
        state->Update(original.data(), original.size());
        file.Write(original.data(), original.size());
        range.newChunks.insert(range.newChunks.end(), piece->results.begin(), piece->results.end());
        done += original.size();
      }
      if (!stopped() && newBytes != nullptr) {
        Take(newBytes->Finish(k), k, result);
      }
      if (stopped()) {
        break;
      }
      Store64(at, range.range.offset);
      Store64(at + 8, range.range.length);
      Store64(at + 16, state->Digest());
      at += kTableEntrySize;
    }
    if (!stopped()) {
      result.failure = batch.failure;
      if (batch.replaced) {
        result.replacedRange = end;
      }
    }
    first = end;
  }
  if (!stopped()) {
    for (const JournaledRange& range : journaled) {
      for (const std::uint64_t sum : range.newChunks) {
        Store64(at, sum);
        at += kChecksumSize;
      }
    }
    Store64(at, Checksum(head.data() + 8, head.size() - 8 - kChecksumSize));
    // The writing mark stays at the start until everything behind it is on
    // the disk, and that mark is on the disk before the container changes.
    file.WriteAt(kWritingMark.size(), head.data() + kWritingMark.size(),
                 head.size() - kWritingMark.size());
    file.Flush();
    file.WriteAt(0, reinterpret_cast<const std::byte*>(kCompleteMark.data()), kCompleteMark.size());
    file.Flush();
  }
  const OutputFile::Result closed = file.Close();
  unfinished.Ended();
  if (!stopped()) {
    result.failure = closed;
  }
  if (!stopped()) {
    // Until its name is on the disk too, a power cut could lose the journal.
    if (const SystemCallResult durable = fileSystem.FlushFolder(FolderOfFile(journalPath));
        durable.Failed()) {
      result.failure = Failure(kFlushFileBuffersError, journalPath, durable);
    }
  }
  if (stopped()) {
    // A part-written journal would block the next patch until recover ran.
    const SystemCallResult removed = fileSystem.RemoveFile(journalPath);
    if (removed.Failed()) {
      result.removalFailure = Failure(kDeleteFileError, journalPath, removed);
    }
  }
  return result;
}

}  // namespace

JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::wstring& containerPath, NativeHandle container,
                                std::uint64_t containerSize,
                                const std::vector<JournaledRange>& ranges, ReadPool& pool) {
  std::vector<JournaledRange> given = ranges;
  return WriteJournalPass(fileSystem, journalPath, containerPath, container, containerSize, given,
                          pool, nullptr);
}

JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::wstring& containerPath, NativeHandle container,
                                std::uint64_t containerSize, std::vector<JournaledRange>& ranges,
                                ReadPool& pool, NewBytesSource& newBytes) {
  return WriteJournalPass(fileSystem, journalPath, containerPath, container, containerSize, ranges,
                          pool, &newBytes);
}

namespace {

// The journal's reads take a piece at a time: a piece of a range ends at
// the container's multiples of this size, so it holds whole chunks, and the
// journal's original bytes and the container's current ones each take one
// half of the buffer.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;
static_assert(kPieceSize % kJournalChunkSize == 0);
// Room for the checksums of the new bytes of one piece's chunks.
constexpr std::size_t kPieceSumsSize = kPieceSize / kJournalChunkSize * kChecksumSize;
constexpr std::size_t kBufferSize = 2 * kPieceSize + kPieceSumsSize;

template <typename Visit>
void ForEachPiece(const JournalRange& range, Visit&& visit) {
  const std::uint64_t end = range.offset + range.length;
  for (std::uint64_t at = range.offset; at < end;) {
    const std::uint64_t next = std::min(end, (at / kPieceSize + 1) * kPieceSize);
    visit(at, static_cast<std::size_t>(next - at));
    at = next;
  }
}

// Format 1's checksums are XXH64.
using Format1HashState = std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)>;

Format1HashState NewFormat1HashState() {
  Format1HashState state(XXH64_createState(), &XXH64_freeState);
  XXH64_reset(state.get(), 0);
  return state;
}

}  // namespace

bool MayBeJournalOf(FileSystem& fileSystem, const std::wstring& journalPath,
                    std::uint64_t containerSize) {
  OpenedFile file(fileSystem);
  std::array<std::byte, kHeaderSize> header{};
  return !file.Open(journalPath, AccessProfile::ReadStreamFile).Failed() &&
         file.Size() >= header.size() &&
         !fileSystem.ReadAt(file.Handle(), 0, header.data(), header.size()).Failed() &&
         StartsWith(header.data(), header.size(), kCompleteMark) &&
         Load32(header.data() + 8) == kJournalFormat && Load64(header.data() + 24) == containerSize;
}

JournalFile::JournalFile(FileSystem& fileSystem) : fileSystem_(fileSystem), file_(fileSystem) {}

std::optional<SystemCallFailure> JournalFile::Read(const std::wstring& journalPath,
                                                   const std::wstring& containerPath,
                                                   const OpenedFile& container) {
  Release();
  const SystemCallResult opened = file_.Open(journalPath, AccessProfile::ReadStreamFile);
  if (opened.Failed() && IsMissingFile(opened.ErrorCode())) {
    state_ = JournalState::Missing;
    return std::nullopt;
  }
  if (opened.Failed()) {
    return Failure(kFileOpenError, journalPath, opened);
  }
  // In a folder others may write, anyone could leave a journal made from the
  // container's readable bytes: recover would then write that user's bytes.
  FileOwner owner;
  if (const SystemCallResult asked =
          fileSystem_.QueryOwner(file_.Handle(), container.Handle(), owner);
      asked.Failed()) {
    const SystemCallFailure failure = Failure(kFileOpenError, journalPath, asked);
    Release();
    return failure;
  }
  if (!owner.ownsReference && !owner.isThisUser && !owner.isAdministrator) {
    Release();
    why_ = L"it belongs to " + owner.name +
           L", who is neither the container's owner nor the user running trackcli, so another "
           L"user may have written it";
    state_ = JournalState::Untrusted;
    return std::nullopt;
  }
  if (owner.othersMayWrite) {
    Release();
    why_ = L"users other than its owner, " + owner.name +
           L", may write it (everyone, or a group not its owner's own, has write permission), so "
           L"another user may have changed it";
    state_ = JournalState::Untrusted;
    return std::nullopt;
  }
  // Created but not one byte written yet.
  if (file_.Size() == 0) {
    Release();
    state_ = JournalState::CutOff;
    return std::nullopt;
  }
  containerPath_ = containerPath;
  buffer_.emplace(kBufferSize);
  state_ = Classify(container);
  if (state_ != JournalState::Complete) {
    ranges_.clear();
  }
  if (readFault_) {
    const SystemCallFailure failure = *readFault_;
    Release();
    return failure;
  }
  return std::nullopt;
}

bool JournalFile::ReadJournal(std::uint64_t offset, std::byte* into, std::size_t size) {
  const SystemCallResult read = fileSystem_.ReadAt(file_.Handle(), offset, into, size);
  if (read.Failed()) {
    readFault_ = Failure(kFileReadError, file_.Path(), read);
    return false;
  }
  return true;
}

template <typename Visit>
bool JournalFile::ReadJournalInPieces(std::uint64_t from, std::uint64_t to, std::size_t unit,
                                      Visit&& visit) {
  const std::size_t most = kPieceSize / unit * unit;
  for (std::uint64_t at = from; at < to;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, most));
    if (!ReadJournal(at, buffer_->Data(), piece)) {
      return false;
    }
    visit(buffer_->Data(), piece);
    at += piece;
  }
  return true;
}

bool JournalFile::KeepTable(std::uint64_t from, std::uint64_t count,
                            std::vector<std::uint64_t>& checksums) {
  return ReadJournalInPieces(from, from + count * kTableEntrySize, kTableEntrySize,
                             [&](const std::byte* bytes, std::size_t size) {
                               for (std::size_t at = 0; at < size; at += kTableEntrySize) {
                                 ranges_.push_back({Load64(bytes + at), Load64(bytes + at + 8)});
                                 checksums.push_back(Load64(bytes + at + 16));
                               }
                             });
}

bool JournalFile::ReadContainer(const OpenedFile& container, std::uint64_t offset, std::byte* into,
                                std::size_t size) {
  const SystemCallResult read = fileSystem_.ReadAt(container.Handle(), offset, into, size);
  if (read.Failed()) {
    readFault_ = Failure(kFileReadError, containerPath_, read);
    return false;
  }
  return true;
}

JournalState JournalFile::Damaged(const std::wstring& why) {
  why_ = why;
  return JournalState::Damaged;
}

JournalState JournalFile::Unreadable() { return JournalState::Damaged; }

JournalState JournalFile::Foreign(const std::wstring& why) {
  why_ = why;
  return JournalState::ForeignContainer;
}

template <typename RangeChecksum>
std::size_t JournalFile::CheckOriginalBytes(const std::vector<std::uint64_t>& recorded,
                                            RangeChecksum&& checksum) {
  pieceSums_.clear();
  std::uint64_t at = dataOffset_;
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    auto state = checksum.Start();
    bool read = true;
    ForEachPiece(ranges_[i], [&](std::uint64_t, std::size_t length) {
      if (read && (read = ReadJournal(at, buffer_->Data(), length))) {
        checksum.Update(state, buffer_->Data(), length);
        pieceSums_.push_back(Checksum(buffer_->Data(), length));
      }
      at += length;
    });
    if (!read) {
      return 0;
    }
    if (checksum.Digest(state) != recorded[i]) {
      return i + 1;
    }
  }
  return 0;
}

bool JournalFile::ReadOriginalPiece(std::uint64_t journalOffset, std::size_t length,
                                    std::size_t piece, std::byte* into) {
  if (!ReadJournal(journalOffset, into, length)) {
    return false;
  }
  if (piece >= pieceSums_.size() || Checksum(into, length) != pieceSums_[piece]) {
    readFault_ = SystemCallFailure{kFileReadError, file_.Path(), kChangedByAnotherProgramCode};
    return false;
  }
  return true;
}

namespace {

// The range checksums of each format, taken a piece at a time.
struct Format2RangeChecksum {
  HashState Start() const { return NewHashState(); }
  void Update(HashState& state, const std::byte* bytes, std::size_t size) const {
    state->Update(bytes, size);
  }
  std::uint64_t Digest(const HashState& state) const { return state->Digest(); }
};

struct Format1RangeChecksum {
  Format1HashState Start() const { return NewFormat1HashState(); }
  void Update(Format1HashState& state, const std::byte* bytes, std::size_t size) const {
    XXH64_update(state.get(), bytes, size);
  }
  std::uint64_t Digest(const Format1HashState& state) const { return XXH64_digest(state.get()); }
};

}  // namespace

JournalState JournalFile::Classify(const OpenedFile& container) {
  const std::uint64_t journalSize = file_.Size();
  const std::uint64_t containerSize = container.Size();
  std::array<std::byte, kHeaderSize> header{};
  if (!ReadJournal(0, header.data(),
                   static_cast<std::size_t>(std::min<std::uint64_t>(journalSize, kHeaderSize)))) {
    return Unreadable();
  }
  if (StartsWith(header.data(), journalSize, kFormat1Mark)) {
    return ClassifyFormat1(header, container);
  }
  const bool beingWritten = LooksBeingWritten(header.data(), journalSize);
  if (!beingWritten && !StartsWith(header.data(), journalSize, kCompleteMark)) {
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
  if (Load32(header.data() + 8) != kJournalFormat ||
      Load32(header.data() + 12) != kJournalChunkSize) {
    return unreadable(L"its header is garbled");
  }
  const std::uint64_t rangeCount = Load64(header.data() + 16);
  const std::uint64_t recordedSize = Load64(header.data() + 24);
  if (rangeCount > (journalSize - kHeaderSize - kChecksumSize) / kTableEntrySize) {
    return unreadable(L"its header is garbled");
  }
  // The head is read twice, a buffer at a time: first checked against its
  // checksum, then, known to be the patch's own, its table kept. A garbled
  // count takes no memory.
  const HashState head = NewHashState();
  head->Update(header.data() + 8, kHeaderSize - 8);
  const std::uint64_t tableEnd = kHeaderSize + rangeCount * kTableEntrySize;
  const auto hash = [&](const std::byte* bytes, std::size_t size) { head->Update(bytes, size); };
  std::uint64_t chunkCount = 0;
  std::uint64_t dataSize = 0;
  bool fits = true;
  bool ordered = true;
  std::uint64_t cursor = 0;
  if (!ReadJournalInPieces(kHeaderSize, tableEnd, kTableEntrySize,
                           [&](const std::byte* bytes, std::size_t size) {
                             hash(bytes, size);
                             for (std::size_t at = 0; at < size && fits; at += kTableEntrySize) {
                               const JournalRange range{Load64(bytes + at), Load64(bytes + at + 8)};
                               fits = RangeFits(range, recordedSize);
                               ordered = ordered && fits && range.offset >= cursor;
                               cursor = range.offset + range.length;
                               chunkCount += ChunkCount(range);
                               dataSize += range.length;
                             }
                           })) {
    return Unreadable();
  }
  if (!fits) {
    return unreadable(L"its range table is garbled");
  }
  if (chunkCount > (journalSize - tableEnd - kChecksumSize) / kChecksumSize) {
    return unreadable(L"it is shorter than its range table says");
  }
  const std::uint64_t headSize = tableEnd + chunkCount * kChecksumSize + kChecksumSize;
  if (!ReadJournalInPieces(tableEnd, headSize - kChecksumSize, 1, hash)) {
    return Unreadable();
  }
  std::array<std::byte, kChecksumSize> headSum{};
  if (!ReadJournal(headSize - kChecksumSize, headSum.data(), headSum.size())) {
    return Unreadable();
  }
  if (Load64(headSum.data()) != head->Digest()) {
    return unreadable(L"the checksum of its header and tables does not match");
  }
  if (!ordered) {
    return unreadable(L"its ranges overlap");
  }
  if (journalSize - headSize != dataSize) {
    return unreadable(journalSize - headSize < dataSize
                          ? L"it is " + GroupedNumber(dataSize - (journalSize - headSize)) +
                                L" bytes shorter than its range table says"
                          : L"it is " + GroupedNumber(journalSize - headSize - dataSize) +
                                L" bytes longer than its range table says");
  }
  std::vector<std::uint64_t> rangeSums;
  if (!KeepTable(kHeaderSize, rangeCount, rangeSums)) {
    return Unreadable();
  }
  dataOffset_ = headSize;
  const std::size_t mismatch = CheckOriginalBytes(rangeSums, Format2RangeChecksum{});
  if (readFault_) {
    return Unreadable();
  }
  if (mismatch != 0) {
    return unreadable(L"the checksum of range " + std::to_wstring(mismatch) +
                      L"'s bytes does not match");
  }
  // The journal is whole; now the container must be one it can have been
  // left as.
  if (containerSize != recordedSize) {
    return Foreign(L"it is the journal of a container of " + GroupedNumber(recordedSize) +
                   L" bytes");
  }
  SystemCallResult fault = SystemCallResult::Success();
  ReadPool pool(fileSystem_, fileSystem_.ReadThreads(), kPieceSize);
  const std::optional<std::uint64_t> outside =
      OutsideChecksum(pool, container.Handle(), containerSize, ranges_, fault);
  if (!outside) {
    readFault_ = Failure(kFileReadError, containerPath_, fault);
    return Unreadable();
  }
  if (*outside != Load64(header.data() + 32)) {
    return Foreign(
        L"the container's bytes outside the journal's ranges differ from those it "
        L"was made with");
  }
  contents_ = {};
  contents_.known = true;
  // Read from the file, as the bytes outside: nothing is mapped, so a hole
  // takes no block, and a recover that refuses the journal leaves the
  // container's blocks as they were.
  if (!CompareRanges(container, tableEnd)) {
    return Unreadable();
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

bool JournalFile::CompareRanges(const OpenedFile& container,
                                std::optional<std::uint64_t> newSumsAt) {
  std::byte* const original = buffer_->Data();
  std::byte* const current = buffer_->Data() + kPieceSize;
  std::byte* const newSums = buffer_->Data() + 2 * kPieceSize;
  std::uint64_t originalAt = dataOffset_;
  std::size_t piece = 0;
  bool read = true;
  for (const JournalRange& range : ranges_) {
    ForEachPiece(range, [&](std::uint64_t offset, std::size_t length) {
      const JournalRange part{offset, length};
      const auto sums = static_cast<std::size_t>(ChunkCount(part));
      read = read && ReadOriginalPiece(originalAt, length, piece, original) &&
             ReadContainer(container, offset, current, length) &&
             (!newSumsAt || ReadJournal(*newSumsAt, newSums, sums * kChecksumSize));
      if (read) {
        std::size_t chunk = 0;
        ForEachChunk(part, [&](std::uint64_t at, std::uint64_t size) {
          const std::size_t from = static_cast<std::size_t>(at - offset);
          const auto bytes = static_cast<std::size_t>(size);
          const bool isOriginal = std::memcmp(current + from, original + from, bytes) == 0;
          const bool isPatched = newSumsAt && Checksum(current + from, bytes) ==
                                                  Load64(newSums + chunk * kChecksumSize);
          ++contents_.chunks;
          contents_.patched += isPatched ? 1 : 0;
          contents_.changedAfterOriginal =
              contents_.changedAfterOriginal || (!isOriginal && contents_.original > 0);
          contents_.original += isOriginal ? 1 : 0;
          contents_.originalTail = isOriginal ? contents_.originalTail + bytes : 0;
          if (!isOriginal && !isPatched) {
            ++contents_.neither;
            neitherChunkOffset_ = at;
          }
          ++chunk;
        });
      }
      originalAt += length;
      if (newSumsAt) {
        *newSumsAt += sums * kChecksumSize;
      }
      ++piece;
    });
  }
  return read;
}

JournalState JournalFile::ClassifyFormat1(std::span<const std::byte> header,
                                          const OpenedFile& container) {
  const std::uint64_t journalSize = file_.Size();
  const std::uint64_t containerSize = container.Size();
  if (journalSize < kFormat1HeaderSize + kFormat1TrailerSize || Load32(header.data() + 8) != 1) {
    return Damaged(L"its header is garbled");
  }
  const std::uint64_t count = Load32(header.data() + 12);
  if (count > (journalSize - kFormat1HeaderSize - kFormat1TrailerSize) / kTableEntrySize) {
    return Damaged(L"it is shorter than its range table says");
  }
  const std::uint64_t headSize = kFormat1HeaderSize + count * kTableEntrySize;
  // At most 4 GiB of table, so the head is checked a buffer at a time too.
  const Format1HashState head = NewFormat1HashState();
  if (!ReadJournalInPieces(0, headSize, 1, [&](const std::byte* bytes, std::size_t size) {
        XXH64_update(head.get(), bytes, size);
      })) {
    return Unreadable();
  }
  std::array<std::byte, kFormat1TrailerSize> trailer{};
  if (!ReadJournal(journalSize - kFormat1TrailerSize, trailer.data(), trailer.size())) {
    return Unreadable();
  }
  if (Load64(trailer.data()) != XXH64_digest(head.get())) {
    return Damaged(L"the checksum of its header and table does not match");
  }
  // Known now to be as the patch wrote it: kept.
  std::vector<std::uint64_t> rangeSums;
  if (!KeepTable(kFormat1HeaderSize, count, rangeSums)) {
    return Unreadable();
  }
  // Each range's length is checked against what is left before its bytes
  // are, in table order.
  std::uint64_t dataLeft = journalSize - headSize - kFormat1TrailerSize;
  std::size_t fitting = 0;
  for (; fitting < ranges_.size() && ranges_[fitting].length <= dataLeft; ++fitting) {
    dataLeft -= ranges_[fitting].length;
  }
  const bool cut = fitting < ranges_.size();
  std::vector<JournalRange> all = std::move(ranges_);
  ranges_.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(fitting));
  dataOffset_ = headSize;
  const std::size_t mismatch = CheckOriginalBytes(rangeSums, Format1RangeChecksum{});
  if (readFault_) {
    return Unreadable();
  }
  if (mismatch != 0) {
    return Damaged(L"the checksum of range " + std::to_wstring(mismatch) +
                   L"'s bytes does not match");
  }
  if (cut) {
    return Damaged(L"it is shorter than its range table says");
  }
  ranges_ = std::move(all);
  if (dataLeft != 0) {
    return Damaged(L"it is longer than its range table says");
  }
  const std::uint64_t recordedSize = Load64(header.data() + 16);
  for (const JournalRange& range : ranges_) {
    if (!RangeFits(range, recordedSize)) {
      return Damaged(L"its range table is garbled");
    }
  }
  if (containerSize != recordedSize) {
    return Foreign(L"it is the journal of a container of " + GroupedNumber(recordedSize) +
                   L" bytes");
  }
  // The identity: the first 4 KiB outside every range, in offset order.
  std::vector<JournalRange> sorted = ranges_;
  std::sort(sorted.begin(), sorted.end(),
            [](const JournalRange& a, const JournalRange& b) { return a.offset < b.offset; });
  std::vector<std::byte> sample;
  std::uint64_t cursor = 0;
  // Bytes before the first range are the container's header, which another
  // copy of it shares: a sample of them alone tells no copy from another.
  const std::uint64_t headerEnd = sorted.empty() ? 0 : sorted.front().offset;
  bool pastHeader = false;
  const auto take = [&](std::uint64_t end) {
    const std::uint64_t taken =
        std::min<std::uint64_t>(end - cursor, kFormat1IdentityLimit - sample.size());
    pastHeader = pastHeader || (taken > 0 && cursor >= headerEnd);
    const std::size_t from = sample.size();
    sample.resize(from + static_cast<std::size_t>(taken));
    return taken == 0 ||
           ReadContainer(container, cursor, sample.data() + from, static_cast<std::size_t>(taken));
  };
  for (const JournalRange& range : sorted) {
    if (range.offset > cursor && !take(range.offset)) {
      return Unreadable();
    }
    cursor = std::max(cursor, range.offset + range.length);
  }
  if (containerSize > cursor && !take(containerSize)) {
    return Unreadable();
  }
  if (XXH64(sample.data(), sample.size(), 0) != Load64(header.data() + 24)) {
    return Foreign(
        L"the container's bytes outside the journal's ranges differ from those it "
        L"was made with");
  }
  if (!pastHeader) {
    // The ranges weigh in where the sample cannot. A patch copies them in
    // table order, so a cut-off one leaves the parts it changed first and
    // the journal's original bytes after them; as many of those as the
    // sample would have checked past the header tell this container from
    // another copy as well as the sample would. Anything else is refused.
    contents_ = {};
    if (!CompareRanges(container, std::nullopt)) {
      return Unreadable();
    }
    const RangeContents ranges = contents_;
    contents_ = {};
    neitherChunkOffset_.reset();
    if (ranges.changedAfterOriginal || ranges.originalTail < kFormat1IdentityLimit) {
      const std::wstring rangesSay =
          ranges.changedAfterOriginal
              ? L"its ranges are not as a cut-off patch leaves them (a part changed after one "
                L"that holds its original bytes)"
              : L"its ranges hold " + GroupedNumber(ranges.originalTail) +
                    L" of its original bytes after the last part a patch changed, fewer than " +
                    GroupedNumber(kFormat1IdentityLimit);
      return Foreign(
          L"it cannot be proven this container's: written by 1.0.0, it checks only the " +
          GroupedNumber(sample.size()) +
          L" bytes before its first range, which another copy of the container shares, and " +
          rangesSay +
          L". trackcli 1.0.0, the version that wrote it, can put it back if you know it is "
          L"this container's");
    }
  }
  contents_ = {};
  return JournalState::Complete;
}

std::optional<SystemCallFailure> JournalFile::PutBack(const OpenedFile& container,
                                                      PutBackProgress& done) {
  done = {};
  if (state_ != JournalState::Complete) {
    return std::nullopt;
  }
  std::byte* const original = buffer_->Data();
  // A positioned write past the end of a file another program cut would
  // grow it again, holes where its bytes were: the size is asked first.
  const auto sizeKept = [&]() -> std::optional<SystemCallFailure> {
    std::uint64_t size = 0;
    if (const SystemCallResult sized = fileSystem_.QuerySize(container.Handle(), size);
        sized.Failed()) {
      return Failure(kFileWriteError, containerPath_, sized);
    }
    if (size != container.Size()) {
      return SystemCallFailure{kFileWriteError, containerPath_, kChangedByAnotherProgramCode};
    }
    return std::nullopt;
  };
  const auto write = [&](std::uint64_t offset, const std::byte* bytes,
                         std::size_t size) -> std::optional<SystemCallFailure> {
    if (auto changed = sizeKept()) {
      return changed;
    }
    const SystemCallResult written = fileSystem_.WriteAt(container.Handle(), offset, bytes, size);
    if (written.Failed()) {
      return Failure(kFileWriteError, containerPath_, written);
    }
    return std::nullopt;
  };
  // Walks every piece in order: where it is in the container and the
  // journal, and its number.
  const auto forEachPiece = [&](auto&& visit) {
    std::uint64_t journalAt = dataOffset_;
    std::size_t piece = 0;
    for (const JournalRange& range : ranges_) {
      ForEachPiece(range, [&](std::uint64_t offset, std::size_t length) {
        visit(offset, length, journalAt, piece);
        journalAt += length;
        ++piece;
      });
    }
  };
  std::optional<SystemCallFailure> failure;
  // The chunk written first, counted then and not again.
  std::uint64_t firstFrom = 0;
  std::uint64_t firstTo = 0;
  if (neitherChunkOffset_) {
    const std::uint64_t chunk = *neitherChunkOffset_;
    forEachPiece([&](std::uint64_t offset, std::size_t length, std::uint64_t journalAt,
                     std::size_t piece) {
      if (failure || chunk < offset || chunk >= offset + length) {
        return;
      }
      if (!ReadOriginalPiece(journalAt, length, piece, original)) {
        failure = *readFault_;
        return;
      }
      const std::uint64_t end =
          std::min(offset + length, (chunk / kJournalChunkSize + 1) * kJournalChunkSize);
      failure = write(chunk, original + (chunk - offset), static_cast<std::size_t>(end - chunk));
      if (!failure) {
        firstFrom = chunk;
        firstTo = end;
        done.bytes += end - chunk;
        if (const SystemCallResult flushed = fileSystem_.FlushFile(container.Handle());
            flushed.Failed()) {
          failure = Failure(kFlushFileBuffersError, containerPath_, flushed);
        }
      }
    });
    if (failure) {
      return failure;
    }
  }
  // The end of the last piece written: the ranges up to it are back.
  std::uint64_t writtenTo = 0;
  forEachPiece([&](std::uint64_t offset, std::size_t length, std::uint64_t journalAt,
                   std::size_t piece) {
    if (failure) {
      return;
    }
    if (!ReadOriginalPiece(journalAt, length, piece, original)) {
      failure = *readFault_;
      return;
    }
    failure = write(offset, original, length);
    if (failure) {
      return;
    }
    // Less what of the chunk written first lies in this piece.
    const auto within = [&](std::uint64_t at) { return std::clamp(at, offset, offset + length); };
    done.bytes += length - (within(firstTo) - within(firstFrom));
    writtenTo = offset + length;
  });
  for (const JournalRange& range : ranges_) {
    done.ranges += !failure || range.offset + range.length <= writtenTo ? 1u : 0u;
  }
  if (!failure) {
    failure = sizeKept();
  }
  return failure;
}

void JournalFile::Release() {
  file_.Close();
  buffer_.reset();
  ranges_.clear();
  pieceSums_.clear();
  dataOffset_ = 0;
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
