#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

// A container of the accepted size, made at test time: a header of 'h' bytes,
// then slot N holding "KOVS" and one letter repeated, a different letter from
// its neighbours'. It holds exactly one marker per slot, so the exporter finds
// the 70 slots as its 70 tracks.
void WriteReferenceContainer(const std::filesystem::path& path);

// The bytes the reference holds in slot N.
Bytes ReferenceSlot(std::uint32_t slot);

// Bytes written over the reference at an offset.
struct Patch {
  std::uint64_t offset;
  Bytes bytes;
};

// A slot file's bytes over the start of slot N, as the patch writes them.
Patch AtSlot(std::uint32_t slot, Bytes bytes);

// Empty when the file holds the reference with the patches applied in order;
// else a description of the first difference.
std::string DifferenceFromReference(const std::filesystem::path& path,
                                    const std::vector<Patch>& patches = {});

// A stream unlike anything in the reference: "KOVS", then digits that change
// with every byte, so a misplaced or shifted copy shows.
Bytes ReplacementStream(std::size_t size, unsigned seed = 0);
