#include "Journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "DurableWrite.h"
#include "SystemErrorText.h"
#include "common/LibraryException.h"
#include "common/SystemError.h"

namespace {

constexpr std::array<char, 8> kMagic = {'T', 'K', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kTableEntrySize = 24;
constexpr std::size_t kTrailerSize = 8;
constexpr std::size_t kIdentitySampleLimit = 4096;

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

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5u;

std::uint64_t RotateLeft(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

std::uint64_t Round(std::uint64_t accumulator, std::uint64_t input) {
  return RotateLeft(accumulator + input * kPrime2, 31) * kPrime1;
}

std::uint64_t MergeRound(std::uint64_t hash, std::uint64_t accumulator) {
  return (hash ^ Round(0, accumulator)) * kPrime1 + kPrime4;
}

bool RangeFits(const JournalRange& range, std::uint64_t containerSize) {
  return range.offset <= containerSize && range.length <= containerSize - range.offset;
}

// The first bytes outside every range, up to the limit: what the patch never
// touches, and so what tells this container apart from another.
std::vector<std::byte> IdentitySample(const std::byte* container, std::uint64_t containerSize,
                                      std::vector<JournalRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const JournalRange& a, const JournalRange& b) { return a.offset < b.offset; });
  std::vector<std::byte> sample;
  std::uint64_t cursor = 0;
  const auto take = [&](std::uint64_t end) {
    const std::uint64_t room = kIdentitySampleLimit - sample.size();
    const std::uint64_t count = std::min(end - cursor, room);
    const std::byte* from = container + static_cast<std::size_t>(cursor);
    sample.insert(sample.end(), from, from + static_cast<std::size_t>(count));
  };
  for (const JournalRange& range : ranges) {
    if (range.offset > cursor) {
      take(range.offset);
    }
    cursor = std::max(cursor, range.offset + range.length);
  }
  if (containerSize > cursor) {
    take(containerSize);
  }
  return sample;
}

std::uint64_t ContainerIdentity(const std::byte* container, std::uint64_t containerSize,
                                const std::vector<JournalRange>& ranges) {
  const std::vector<std::byte> sample = IdentitySample(container, containerSize, ranges);
  return JournalChecksum(sample.data(), sample.size());
}

SystemCallFailure Failure(const wchar_t* operation, const std::wstring& path,
                          const SystemCallResult& result) {
  return SystemCallFailure{operation, path, result.ErrorCode()};
}

}  // namespace

std::uint64_t JournalChecksum(const std::byte* bytes, std::size_t size) {
  const std::byte* at = bytes;
  const std::byte* const end = bytes + size;
  std::uint64_t hash = 0;
  if (size >= 32) {
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    for (; end - at >= 32; at += 32) {
      for (int lane = 0; lane < 4; ++lane) {
        lanes[lane] = Round(lanes[lane], Load64(at + 8 * lane));
      }
    }
    hash = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) +
           RotateLeft(lanes[3], 18);
    for (const std::uint64_t lane : lanes) {
      hash = MergeRound(hash, lane);
    }
  } else {
    hash = kPrime5;
  }
  hash += static_cast<std::uint64_t>(size);
  for (; end - at >= 8; at += 8) {
    hash = RotateLeft(hash ^ Round(0, Load64(at)), 27) * kPrime1 + kPrime4;
  }
  if (end - at >= 4) {
    hash = RotateLeft(hash ^ (static_cast<std::uint64_t>(Load32(at)) * kPrime1), 23) * kPrime2 +
           kPrime3;
    at += 4;
  }
  for (; at < end; ++at) {
    hash = RotateLeft(hash ^ (static_cast<std::uint64_t>(*at) * kPrime5), 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

std::wstring JournalPath(const std::wstring& containerPath) { return containerPath + L".journal"; }

JournalWriteResult WriteJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                const std::byte* container, std::uint64_t containerSize,
                                const std::vector<JournalRange>& ranges) {
  for (const JournalRange& range : ranges) {
    if (!RangeFits(range, containerSize)) {
      throw RangeError();
    }
  }
  // Header and table go out in one write, each range straight from the view:
  // the bytes are copied once, by the system.
  std::vector<std::byte> head(kHeaderSize + kTableEntrySize * ranges.size());
  std::memcpy(head.data(), kMagic.data(), kMagic.size());
  Store32(head.data() + 8, kFormatVersion);
  Store32(head.data() + 12, static_cast<std::uint32_t>(ranges.size()));
  Store64(head.data() + 16, containerSize);
  Store64(head.data() + 24, ContainerIdentity(container, containerSize, ranges));
  std::byte* entry = head.data() + kHeaderSize;
  for (const JournalRange& range : ranges) {
    Store64(entry, range.offset);
    Store64(entry + 8, range.length);
    Store64(entry + 16, JournalChecksum(container + static_cast<std::size_t>(range.offset),
                                        static_cast<std::size_t>(range.length)));
    entry += kTableEntrySize;
  }
  std::array<std::byte, kTrailerSize> trailer{};
  Store64(trailer.data(), JournalChecksum(head.data(), head.size()));

  NativeHandle file = 0;
  const SystemCallResult created = fileSystem.CreateNew(journalPath, file);
  if (created.Failed()) {
    // Whatever is there is not ours to remove.
    return {Failure(kFileCreateError, journalPath, created), std::nullopt};
  }
  SystemCallResult written = fileSystem.Write(file, head.data(), head.size());
  for (std::size_t i = 0; i < ranges.size() && !written.Failed(); ++i) {
    if (ranges[i].length > 0) {
      written = fileSystem.Write(file, container + static_cast<std::size_t>(ranges[i].offset),
                                 static_cast<std::size_t>(ranges[i].length));
    }
  }
  if (!written.Failed()) {
    written = fileSystem.Write(file, trailer.data(), trailer.size());
  }
  const std::optional<FailedStep> ended = FlushAndClose(fileSystem, file, written);
  SystemCallResult failed = ended ? ended->result : SystemCallResult::Success();
  const wchar_t* failedText = ended ? ended->operation : kFileWriteError;
  if (!failed.Failed()) {
    // Until its name is on the disk too, a power cut could lose the journal.
    failed = fileSystem.FlushFolder(FolderOfFile(journalPath));
    failedText = kFlushFileBuffersError;
  }
  if (failed.Failed()) {
    // A part-written journal would block the next patch until recover ran.
    JournalWriteResult result{Failure(failedText, journalPath, failed), std::nullopt};
    const SystemCallResult removed = fileSystem.RemoveFile(journalPath);
    if (removed.Failed()) {
      result.removalFailure = Failure(kDeleteFileError, journalPath, removed);
    }
    return result;
  }
  return {};
}

JournalFile::JournalFile(FileSystem& fileSystem)
    : file_(fileSystem, AccessProfile::ReadStreamFile) {}

std::optional<SystemCallFailure> JournalFile::Read(const std::wstring& journalPath,
                                                   const std::byte* container,
                                                   std::uint64_t containerSize) {
  Release();
  // Created but not one byte written yet; and an empty file cannot be mapped.
  const MapAttempt attempt =
      file_.OpenAndMap(journalPath, [](std::uint64_t size) { return size > 0; });
  if (attempt.step == MapAttempt::Step::SizeRefused) {
    state_ = JournalState::Incomplete;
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
  state_ = Classify(file_.View(), file_.Size(), container, containerSize);
  if (state_ != JournalState::Complete && state_ != JournalState::ForeignContainer) {
    ranges_.clear();
  }
  return std::nullopt;
}

JournalState JournalFile::Classify(const std::byte* journal, std::uint64_t journalSize,
                                   const std::byte* container, std::uint64_t containerSize) {
  if (journalSize < kHeaderSize + kTrailerSize ||
      std::memcmp(journal, kMagic.data(), kMagic.size()) != 0 ||
      Load32(journal + 8) != kFormatVersion) {
    return JournalState::Incomplete;
  }
  const std::uint64_t count = Load32(journal + 12);
  if (count > (journalSize - kHeaderSize - kTrailerSize) / kTableEntrySize) {
    return JournalState::Incomplete;
  }
  const std::size_t headSize = kHeaderSize + static_cast<std::size_t>(count) * kTableEntrySize;
  if (Load64(journal + journalSize - kTrailerSize) != JournalChecksum(journal, headSize)) {
    return JournalState::Incomplete;
  }
  // The table is whole from here on; the data must be exactly what it lists.
  std::uint64_t dataLeft = journalSize - headSize - kTrailerSize;
  const std::byte* data = journal + headSize;
  const std::byte* at = data;
  for (std::size_t i = 0; i < count; ++i) {
    const std::byte* entry = journal + kHeaderSize + i * kTableEntrySize;
    const JournalRange range{Load64(entry), Load64(entry + 8)};
    if (range.length > dataLeft ||
        JournalChecksum(at, static_cast<std::size_t>(range.length)) != Load64(entry + 16)) {
      return JournalState::Incomplete;
    }
    dataLeft -= range.length;
    at += static_cast<std::size_t>(range.length);
    ranges_.push_back(range);
  }
  if (dataLeft != 0) {
    return JournalState::Incomplete;
  }
  data_ = data;
  const std::uint64_t recordedSize = Load64(journal + 16);
  for (const JournalRange& range : ranges_) {
    if (!RangeFits(range, recordedSize)) {
      return JournalState::ForeignContainer;
    }
  }
  if (containerSize != recordedSize ||
      ContainerIdentity(container, containerSize, ranges_) != Load64(journal + 24)) {
    return JournalState::ForeignContainer;
  }
  return JournalState::Complete;
}

void JournalFile::Restore(std::byte* container) const {
  if (state_ != JournalState::Complete) {
    return;
  }
  const std::byte* from = data_;
  for (const JournalRange& range : ranges_) {
    const std::size_t length = static_cast<std::size_t>(range.length);
    std::memcpy(container + static_cast<std::size_t>(range.offset), from, length);
    from += length;
  }
}

void JournalFile::Release() {
  file_.Release();
  ranges_.clear();
  data_ = nullptr;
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
