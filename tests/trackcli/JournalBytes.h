#pragma once

#include <cstdint>
#include <vector>

#include "common/MappedContainer.h"
#include "support/TempFolder.h"
#include "trackcli/Journal.h"

// Journal bytes made by hand, for journals this build no longer writes.

void AppendLittleEndian(Bytes& out, std::uint64_t value, int width);

Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length);

// A journal as 1.0.0 wrote it (format 1): XXH64, an identity sample of the
// first 4 KiB of the container outside the ranges, a trailer over header and
// table.
Bytes Format1Journal(const Bytes& container, const std::vector<JournalRange>& ranges);

// The journal a patch writes before it copies replacements[i] over
// ranges[i] of the open container: the checksums of the new bytes taken from
// memory rather than read from the slot files.
JournalWriteResult WriteTestJournal(FileSystem& fileSystem, const std::wstring& journalPath,
                                    const std::wstring& containerPath,
                                    const MappedContainer& container,
                                    const std::vector<JournalRange>& ranges,
                                    const std::vector<const std::byte*>& replacements);

// Those checksums, range by range.
std::vector<JournaledRange> JournaledRanges(const std::vector<JournalRange>& ranges,
                                            const std::vector<const std::byte*>& replacements);

// A journal of this format (2), put together from the layout Journal.h
// documents: what a reader written from that text alone would expect.
// replacements[i] holds the new bytes of ranges[i].
Bytes Format2Journal(const Bytes& container, const std::vector<JournalRange>& ranges,
                     const std::vector<Bytes>& replacements);
