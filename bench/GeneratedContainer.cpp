/*
 * Makes repeatable benchmark data: pseudo-random containers with a marker at each slot's start,
 * replacement streams, and the folder that holds the files. A byte depends only on the seed and
 * its absolute offset, so a container filled in pieces equals one filled at once. The in-memory
 * container and the folder are made on first use and kept until the process exits.
 */
#include "GeneratedContainer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "trackpatch/Bgmlinkg1lbaseinfo.h"

namespace fs = std::filesystem;

namespace {

// Listed as characters rather than a string literal, so sizeof counts four bytes and no
// terminator.
constexpr char kMarker[] = {'K', 'O', 'V', 'S'};

std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

// Byte `offset` onwards of the random sequence `seed`; any part can be made
// on its own.
void FillRandom(std::uint64_t seed, std::uint64_t offset, std::span<std::byte> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t at = offset + i;
    // Offset 19 takes byte 3 of word 2, a shift of 24 bits. The seed fills the upper half of the
    // input, so two seeds share no words while offsets stay below 2^35.
    const std::uint64_t word = SplitMix64(seed * 0x100000000 + at / 8);
    out[i] = static_cast<std::byte>(word >> (8 * (at % 8)));
  }
}

void PlaceMarker(std::uint64_t markerAt, std::uint64_t offset, std::span<std::byte> out) {
  for (std::uint64_t i = 0; i < sizeof kMarker; ++i) {
    // A marker can straddle two pieces. One at 1048574 puts two bytes at the end of the first
    // mebibyte, and the call for the next piece puts the other two at its start.
    if (markerAt + i >= offset && markerAt + i < offset + out.size()) {
      out[markerAt + i - offset] = static_cast<std::byte>(kMarker[i]);
    }
  }
}

void FillContainer(std::uint64_t offset, std::span<std::byte> out) {
  // The random bytes go first, as they would overwrite the markers.
  FillRandom(1, offset, out);
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    PlaceMarker(SlotOffsets[slot - 1], offset, out);
  }
}

struct OwnFolder {
  OwnFolder() {
    // An empty variable counts as unset.
    if (const char* given = std::getenv("TRACKKIT_BENCH_DIR"); given != nullptr && *given != 0) {
      path = given;
    } else {
      path = fs::temp_directory_path() / ("trackkit-bench-" + std::to_string(getpid()));
      // Only the folder named after this process is removed; one given by the user is kept.
      removeAtExit = true;
    }
    fs::create_directories(path);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  ~OwnFolder() {
    if (removeAtExit) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }

  fs::path path;
  bool removeAtExit = false;
};

}  // namespace

const std::vector<std::byte>& GeneratedContainer() {
  static const std::vector<std::byte> bytes = [] {
    std::vector<std::byte> made(ExpectedContainerSize);
    FillContainer(0, made);
    return made;
  }();
  return bytes;
}

void WriteGeneratedContainer(const fs::path& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::vector<std::byte> chunk(1 << 20);
  for (std::uint64_t offset = 0; offset < ExpectedContainerSize; offset += chunk.size()) {
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk.size(), ExpectedContainerSize - offset));
    // The last piece may be shorter: 2.5 MiB would be written as 1, 1 and 0.5.
    FillContainer(offset, std::span(chunk).first(length));
    file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(length));
  }
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // covers them all.
  if (!file.flush()) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(1);
  }
}

std::vector<std::byte> GeneratedStream(std::uint32_t slot) {
  std::vector<std::byte> bytes(SlotSize(slot));
  // Seed 2 differs from the container's seed 1, and starting at the slot's offset gives each slot
  // its own bytes. Slots count from 1.
  FillRandom(2, SlotOffsets[slot - 1], bytes);
  PlaceMarker(0, 0, bytes);
  return bytes;
}

void WriteFile(const fs::path& path, std::span<const std::byte> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(1);
  }
}

const fs::path& BenchFolder() {
  static const OwnFolder folder;
  return folder.path;
}

std::wstring PathText(const fs::path& path) { return path.wstring(); }

void CountingMessageOwner::ShowMessage(const std::wstring& /*text*/, const std::wstring& /*title*/,
                                       MessageIcon /*icon*/) {
  ++shown;
}
