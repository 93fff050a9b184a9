// The import of all 70 slots and of slot 55 alone, against copying the same
// bytes with memcpy into a mapped copy of the container: from memory (what
// the copy into a fresh mapping costs), and from each stream file mapped in
// turn, flushed at the end (the same mapped copy the import makes, without
// the import's checks).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "GeneratedContainer.h"
#include "ImportFiles.h"
#include "tests/support/WindowPathFileSystem.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "trackpatch/ImportMessageBoxes.h"

namespace fs = std::filesystem;

namespace {

const ImportFiles& Files() { return SharedImportFiles(); }

// The byte count is what one iteration imports; it is multiplied by the iterations for the
// throughput.
void Import(benchmark::State& state, const fs::path& folder, std::int64_t bytes) {
  const std::wstring container = PathText(Files().container);
  const std::wstring streams = PathText(folder);
  CountingMessageOwner owner;
  for (auto _ : state) {
    ImportContainer(WindowPathFileSystem(), owner, container, [&] { return streams; });
  }
  // Checked once after the loop, since the owner's count adds up over the iterations: one message
  // in any of them voids the result.
  if (owner.shown > 0) state.SkipWithError("the import reported a failure");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

void ImportEverySlot(benchmark::State& state) {
  Import(state, Files().everySlot, StreamBytes(1, SlotCount));
}
void ImportSlot55(benchmark::State& state) {
  Import(state, Files().loneSlot, StreamBytes(kLoneSlot, kLoneSlot));
}

// Both ends of the range are included and slots count from 1, so a lone slot is passed as first
// and last alike.
void CopyBaseline(benchmark::State& state, std::uint32_t first, std::uint32_t last) {
  const ImportFiles& files = Files();
  for (auto _ : state) {
    // Opened and mapped within the timed loop, so that each iteration pays for the page faults of
    // a fresh mapping.
    const int descriptor = open(files.copy.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) std::abort();
    // A shared mapping carries the stores through to the file, which is why the descriptor is open
    // for writing as well as reading.
    void* mapped =
        mmap(nullptr, ExpectedContainerSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED) std::abort();
    auto* view = static_cast<std::byte*>(mapped);
    for (std::uint32_t slot = first; slot <= last; ++slot) {
      // Slot 55 is at index 54, both here and in the offset table.
      const auto& stream = files.streams[slot - 1];
      std::memcpy(view + SlotOffsets[slot - 1], stream.data(), stream.size());
    }
    // There is no msync before this, so waiting for the disk is not part of this baseline, unlike
    // in the mapped copy below.
    munmap(mapped, ExpectedContainerSize);
    close(descriptor);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * StreamBytes(first, last));
}

void ImportEverySlotCopyBaseline(benchmark::State& state) { CopyBaseline(state, 1, SlotCount); }

// Aborts on failure, so callers can use the result without a test. The size must not be zero,
// which mmap refuses.
void* MapOrAbort(int descriptor, std::size_t size, int protection, int sharing) {
  void* mapped = mmap(nullptr, size, protection, sharing, descriptor, 0);
  if (mapped == MAP_FAILED) std::abort();
  return mapped;
}

void ImportEverySlotMappedCopy(benchmark::State& state) {
  const ImportFiles& files = Files();
  for (auto _ : state) {
    const int descriptor = open(files.copy.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) std::abort();
    auto* view = static_cast<std::byte*>(
        MapOrAbort(descriptor, ExpectedContainerSize, PROT_READ | PROT_WRITE, MAP_SHARED));
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      // The files are named by slot number, from 1.kvs on.
      const fs::path name = files.everySlot / (std::to_string(slot) + ".kvs");
      const int stream = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (stream < 0) std::abort();
      const std::size_t size = SlotSize(slot);
      // The size comes from the slot table, not from the file, so the file must be at least that
      // long: touching a mapped page wholly past its end raises SIGBUS.
      void* bytes = MapOrAbort(stream, size, PROT_READ, MAP_PRIVATE);
      std::memcpy(view + SlotOffsets[slot - 1], bytes, size);
      // Released within the loop, so only one stream is mapped at a time.
      munmap(bytes, size);
      close(stream);
    }
    // MS_SYNC waits until the changed pages are written, which puts that wait into the measured
    // time. It has to come before the view is unmapped.
    if (msync(view, ExpectedContainerSize, MS_SYNC) != 0) std::abort();
    munmap(view, ExpectedContainerSize);
    close(descriptor);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          StreamBytes(1, SlotCount));
}
void ImportSlot55CopyBaseline(benchmark::State& state) {
  CopyBaseline(state, kLoneSlot, kLoneSlot);
}

}  // namespace

// The unit affects only how times are reported, not how long the benchmarks run.
BENCHMARK(ImportEverySlot)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportEverySlotCopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportEverySlotMappedCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportSlot55)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportSlot55CopyBaseline)->Unit(benchmark::kMillisecond);
