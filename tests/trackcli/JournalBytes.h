#pragma once

#include <cstdint>
#include <vector>

#include "support/TempFolder.h"
#include "trackcli/Journal.h"

// Journal bytes made by hand, for journals this build no longer writes.

void AppendLittleEndian(Bytes& out, std::uint64_t value, int width);

Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length);

// A journal as 1.0.0 wrote it (format 1): XXH64, an identity sample of the
// first 4 KiB of the container outside the ranges, a trailer over header and
// table.
Bytes Format1Journal(const Bytes& container, const std::vector<JournalRange>& ranges);

// A journal of this format (2), put together from the layout Journal.h
// documents: what a reader written from that text alone would expect.
// replacements[i] holds the new bytes of ranges[i].
Bytes Format2Journal(const Bytes& container, const std::vector<JournalRange>& ranges,
                     const std::vector<Bytes>& replacements);
