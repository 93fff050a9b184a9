/*
 * Builds journals for the tests, either field by field in memory or by handing checksums to
 * WriteJournal. Both hand-made formats are put together from Slice, which cuts the bytes, and
 * AppendLittleEndian, which writes the numbers. The order of steps matters, as each closing
 * checksum is taken from what has been appended so far. XXH_INLINE_ALL must be defined before
 * xxhash.h is included, for it brings in the bodies of the hash functions.
 */
#include "JournalBytes.h"

#include <algorithm>

#include "support/SyntheticBytes.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

// Writes the low width bytes of value, lowest first, and drops the rest: 4096 at width 4 becomes
// 00 10 00 00. Width may not exceed 8, the size of value.
void AppendLittleEndian(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<std::byte>(value >> (8 * i)));
  }
}

// The range must lie inside bytes, which is not checked here; a length of 0 gives an empty result.
Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

Bytes Format1Journal(const Bytes& container, const std::vector<JournalRange>& ranges) {
  Bytes sample;
  std::uint64_t cursor = 0;
  // Takes bytes from cursor up to end until the sample holds 4096. With ranges 300+1000 and
  // 70000+50000 it takes 300 bytes, then 3796 from offset 1300, and nothing after that.
  const auto take = [&](std::uint64_t end) {
    const std::uint64_t count = std::min<std::uint64_t>(end - cursor, 4096 - sample.size());
    const Bytes piece = Slice(container, cursor, count);
    sample.insert(sample.end(), piece.begin(), piece.end());
  };
  for (const JournalRange& range : ranges) {
    if (range.offset > cursor) {
      take(range.offset);
    }
    cursor = std::max(cursor, range.offset + range.length);
  }
  take(container.size());
  Bytes journal = AsciiBytes("TKJOURNL");
  AppendLittleEndian(journal, 1, 4);
  AppendLittleEndian(journal, ranges.size(), 4);
  AppendLittleEndian(journal, container.size(), 8);
  AppendLittleEndian(journal, XXH64(sample.data(), sample.size(), 0), 8);
  for (const JournalRange& range : ranges) {
    const Bytes data = Slice(container, range.offset, range.length);
    AppendLittleEndian(journal, range.offset, 8);
    AppendLittleEndian(journal, range.length, 8);
    AppendLittleEndian(journal, XXH64(data.data(), data.size(), 0), 8);
  }
  // Taken before the saved bytes are appended but written after them; those bytes are covered by
  // the checksums in the table.
  const std::uint64_t trailer = XXH64(journal.data(), journal.size(), 0);
  for (const JournalRange& range : ranges) {
    const Bytes data = Slice(container, range.offset, range.length);
    journal.insert(journal.end(), data.begin(), data.end());
  }
  AppendLittleEndian(journal, trailer, 8);
  return journal;
}

std::vector<JournaledRange> JournaledRanges(const std::vector<JournalRange>& ranges,
                                            const std::vector<const std::byte*>& replacements) {
  std::vector<JournaledRange> journaled;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    JournaledRange range{ranges[i], {}};
    ForEachJournalChunk(ranges[i], [&](std::uint64_t at, std::uint64_t length) {
      // The position at counts from the start of the container, the replacement from the start of
      // its range.
      range.newChunks.push_back(NewChunkChecksum(replacements[i] + (at - ranges[i].offset),
                                                 static_cast<std::size_t>(length)));
    });
    journaled.push_back(std::move(range));
  }
  return journaled;
}

JournalWriteResult WriteTestJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                    const std::wstring& containerPath,
                                    const MappedContainer& container,
                                    const std::vector<JournalRange>& ranges,
                                    const std::vector<const std::byte*>& replacements) {
  ReadPool pool(fileSystem, fileSystem.ReadThreads(), std::size_t{1} << 20);
  return WriteJournal(fileSystem, journalPath, containerPath, container.File(), container.Size(),
                      JournaledRanges(ranges, replacements), pool);
}

Bytes Format2Journal(const Bytes& container, const std::vector<JournalRange>& ranges,
                     const std::vector<Bytes>& replacements) {
  const auto Xxh3 = [](const Bytes& bytes) { return XXH3_64bits(bytes.data(), bytes.size()); };
  Bytes outside;
  std::uint64_t cursor = 0;
  for (const JournalRange& range : ranges) {
    // Ranges must be in rising order and not overlap, or this subtraction wraps around. Unlike
    // format 1's sample, the bytes outside are taken in full.
    const Bytes gap = Slice(container, cursor, range.offset - cursor);
    outside.insert(outside.end(), gap.begin(), gap.end());
    cursor = range.offset + range.length;
  }
  const Bytes tail = Slice(container, cursor, container.size() - cursor);
  outside.insert(outside.end(), tail.begin(), tail.end());

  Bytes journal = AsciiBytes("TKJOURN2");
  AppendLittleEndian(journal, 2, 4);
  AppendLittleEndian(journal, 4096, 4);
  AppendLittleEndian(journal, ranges.size(), 8);
  AppendLittleEndian(journal, container.size(), 8);
  AppendLittleEndian(journal, Xxh3(outside), 8);
  AppendLittleEndian(journal, 0, 8);
  for (const JournalRange& range : ranges) {
    AppendLittleEndian(journal, range.offset, 8);
    AppendLittleEndian(journal, range.length, 8);
    AppendLittleEndian(journal, Xxh3(Slice(container, range.offset, range.length)), 8);
  }
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::uint64_t end = ranges[i].offset + ranges[i].length;
    for (std::uint64_t at = ranges[i].offset; at < end;) {
      // Chunks end at multiples of 4096 in the container, not in the range: 70000+50000 begins
      // with 70000 to 73728, and its thirteenth and last chunk runs from 118784 to 120000.
      const std::uint64_t next = std::min<std::uint64_t>(end, (at / 4096 + 1) * 4096);
      AppendLittleEndian(journal, Xxh3(Slice(replacements[i], at - ranges[i].offset, next - at)),
                         8);
      at = next;
    }
  }
  // The checksum leaves out the 8 bytes of the opening text and stands before the saved bytes,
  // where format 1 puts its trailer last.
  AppendLittleEndian(journal, XXH3_64bits(journal.data() + 8, journal.size() - 8), 8);
  for (const JournalRange& range : ranges) {
    const Bytes data = Slice(container, range.offset, range.length);
    journal.insert(journal.end(), data.begin(), data.end());
  }
  return journal;
}
