/*
 * Builds a container whose every byte follows from its offset and the slot table, so the expected
 * content can be made again for any range instead of being stored. Writing and checking both go
 * through the file in chunks, which keeps a large container out of memory. A check lays the
 * expected patches over the generated bytes and reports the first byte that differs.
 */
#include "support/ReferenceContainer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "trackpatch/Bgmlinkg1lbaseinfo.h"

namespace {

namespace fs = std::filesystem;

// 4 MiB, or 4194304 bytes, held at a time.
constexpr std::size_t kChunk = std::size_t{1} << 22;

// Slot 1 gives 'b', slot 26 'a', and slot 27 'b' again.
std::byte SlotLetter(std::uint32_t slot) { return static_cast<std::byte>('a' + slot % 26); }

// Fills out with the reference bytes from offset on.
void FillReference(std::uint64_t offset, std::byte* out, std::size_t size) {
  const std::uint64_t end = offset + size;
  // Both ends are clamped to the first slot's start. If that were 100, a range of 40 to 140 would
  // get 100 - 40 = 60 bytes, and a range beyond it none.
  std::memset(out, 'h',
              static_cast<std::size_t>(std::min<std::uint64_t>(end, SlotOffsets[0]) -
                                       std::min<std::uint64_t>(offset, SlotOffsets[0])));
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    const std::uint64_t start = std::max<std::uint64_t>(SlotOffsets[slot - 1], offset);
    const std::uint64_t stop = std::min<std::uint64_t>(SlotOffsets[slot], end);
    if (start >= stop) {
      continue;
    }
    std::memset(out + (start - offset), static_cast<int>(SlotLetter(slot)),
                static_cast<std::size_t>(stop - start));
    // Each marker byte is checked by itself, because a range may begin or end in the middle of the
    // four.
    for (std::uint64_t i = 0; i < 4; ++i) {
      const std::uint64_t at = SlotOffsets[slot - 1] + i;
      if (at >= offset && at < end) {
        out[at - offset] = static_cast<std::byte>("KOVS"[i]);
      }
    }
  }
}

void ApplyPatches(const std::vector<Patch>& patches, std::uint64_t offset, std::byte* out,
                  std::size_t size) {
  // Only the overlap with this range is copied, so a patch may span chunks. Where patches overlap,
  // the later one wins.
  for (const Patch& patch : patches) {
    const std::uint64_t start = std::max(patch.offset, offset);
    const std::uint64_t stop = std::min(patch.offset + patch.bytes.size(), offset + size);
    if (start < stop) {
      std::memcpy(out + (start - offset), patch.bytes.data() + (start - patch.offset),
                  static_cast<std::size_t>(stop - start));
    }
  }
}

// Gives 0 for the part before the first slot and SlotCount + 1 past the last. The first end above
// the offset decides, so the table must ascend.
std::uint32_t SlotOf(std::uint64_t offset) {
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    if (offset < SlotOffsets[slot]) {
      return offset < SlotOffsets[0] ? 0 : slot;
    }
  }
  return SlotCount + 1;
}

}  // namespace

void WriteReferenceContainer(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::byte> chunk(kChunk);
  for (std::uint64_t offset = 0; offset < ExpectedContainerSize; offset += kChunk) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, ExpectedContainerSize - offset));
    FillReference(offset, chunk.data(), size);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(size));
  }
}

// Slots count from 1; 0 would index before the table.
Bytes ReferenceSlot(std::uint32_t slot) {
  Bytes bytes(SlotSize(slot));
  FillReference(SlotOffsets[slot - 1], bytes.data(), bytes.size());
  return bytes;
}

Patch AtSlot(std::uint32_t slot, Bytes bytes) { return {SlotOffsets[slot - 1], std::move(bytes)}; }

std::string DifferenceFromReference(const fs::path& path, const std::vector<Patch>& patches) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size != ExpectedContainerSize) {
    return "the container is " + (error ? error.message() : std::to_string(size) + " bytes long");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> expected(kChunk);
  std::vector<std::byte> actual(kChunk);
  for (std::uint64_t offset = 0; offset < ExpectedContainerSize; offset += kChunk) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, ExpectedContainerSize - offset));
    FillReference(offset, expected.data(), length);
    ApplyPatches(patches, offset, expected.data(), length);
    if (!in.read(reinterpret_cast<char*>(actual.data()), static_cast<std::streamsize>(length))) {
      return "the container cannot be read at offset " + std::to_string(offset);
    }
    if (std::memcmp(expected.data(), actual.data(), length) != 0) {
      const auto [e, a] = std::mismatch(
          expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(length), actual.begin());
      // Turns the position in the chunk into one in the file: index 5 of the second chunk is
      // 4194309.
      const std::uint64_t at = offset + static_cast<std::uint64_t>(e - expected.begin());
      std::ostringstream text;
      text << "first difference at offset " << at << " (slot " << SlotOf(at) << "): expected "
           << std::to_integer<int>(*e) << ", found " << std::to_integer<int>(*a);
      return text.str();
    }
  }
  // An empty text means the container matches.
  return {};
}

Bytes ReplacementStream(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // After the marker come digits only: with seed 1, i = 4 gives 29 % 10 = 9, so '9'. Seeds that
    // differ by 10 give the same stream.
    bytes[i] = i < 4 ? static_cast<std::byte>("KOVS"[i])
                     : static_cast<std::byte>(0x30 + (i * 7 + seed) % 10);
  }
  return bytes;
}
