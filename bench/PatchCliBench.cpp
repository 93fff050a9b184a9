// The command-line patch, which writes and flushes a rollback journal before
// it touches the container and flushes the container before it removes the
// journal, of all 70 slots and of slot 55 alone; its figures are held against
// the window's import of the same files, which has no journal, and against a
// second identical patch, which writes nothing, and a restore of the same
// slots from the backup, which takes the same journaled path. The journal's
// parts are measured alone: its checksums, the whole journal written,
// flushed and removed, and the copy into a view the journal has just read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GeneratedContainer.h"
#include "ImportFiles.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "trackcli/Console.h"
#include "trackcli/Journal.h"
#include "trackcli/TrackCli.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

namespace {

// Output would cost the same in both runs and is not what is measured.
class DiscardingConsole : public Console {
 protected:
  SystemCallResult Write(ConsoleStream /*stream*/, const std::wstring& /*text*/) override {
    return SystemCallResult::Success();
  }
};

// The container before any patch, and after the patch of every slot: a
// patch that finds its bytes in place writes nothing, so each timed run
// starts from one of them, put back untimed.
struct PatchStates {
  PatchStates() {
    const ImportFiles& files = SharedImportFiles();
    WriteGeneratedContainer(original);
    fs::copy_file(original, patched, fs::copy_options::overwrite_existing);
    DiscardingConsole console;
    if (RunTrackCli({L"patch", PathText(patched), PathText(files.everySlot)}, PlatformFileSystem(),
                    console) != kExitSuccess) {
      std::abort();
    }
  }
  fs::path original = BenchFolder() / "patch" / "original.g1l";
  fs::path patched = BenchFolder() / "patch" / "patched.g1l";
};

const PatchStates& SharedPatchStates() {
  static const PatchStates states;
  return states;
}

bool RunCli(benchmark::State& state, const std::vector<std::wstring>& arguments) {
  DiscardingConsole console;
  // A failed run may leave its journal, and every later one would refuse.
  if (RunTrackCli(arguments, PlatformFileSystem(), console) != kExitSuccess) {
    state.SkipWithError("the command failed");
    return false;
  }
  return true;
}

// Each run from the state given, put back untimed.
void TimedFrom(benchmark::State& state, const fs::path& start,
               const std::vector<std::wstring>& arguments, std::int64_t bytes) {
  const fs::path& container = SharedImportFiles().patchContainer;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(start, container, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    if (!RunCli(state, arguments)) {
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

void PatchCli(benchmark::State& state, const fs::path& folder, std::int64_t bytes) {
  TimedFrom(state, SharedPatchStates().original,
            {L"patch", PathText(SharedImportFiles().patchContainer), PathText(folder)}, bytes);
}

void PatchCliEverySlot(benchmark::State& state) {
  PatchCli(state, SharedImportFiles().everySlot, StreamBytes(1, SlotCount));
}
void PatchCliSlot55(benchmark::State& state) {
  PatchCli(state, SharedImportFiles().loneSlot, StreamBytes(kLoneSlot, kLoneSlot));
}

// The same patch again: every slot compared, nothing journaled or written.
void PatchCliAgainEverySlot(benchmark::State& state) {
  const ImportFiles& files = SharedImportFiles();
  fs::copy_file(SharedPatchStates().patched, files.patchContainer,
                fs::copy_options::overwrite_existing);
  const std::vector<std::wstring> arguments = {L"patch", PathText(files.patchContainer),
                                               PathText(files.everySlot)};
  for (auto _ : state) {
    if (!RunCli(state, arguments)) {
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          StreamBytes(1, SlotCount));
}

// The fully patched container back from the original as its backup: every
// slot, or slot 55 alone.
void RestoreCli(benchmark::State& state, std::vector<std::wstring> slots, std::int64_t bytes) {
  std::vector<std::wstring> arguments = {L"restore", L"--from",
                                         PathText(SharedPatchStates().original),
                                         PathText(SharedImportFiles().patchContainer)};
  arguments.insert(arguments.end(), slots.begin(), slots.end());
  TimedFrom(state, SharedPatchStates().patched, arguments, bytes);
}

void RestoreCliEverySlot(benchmark::State& state) {
  RestoreCli(state, {}, StreamBytes(1, SlotCount));
}
void RestoreCliSlot55(benchmark::State& state) {
  RestoreCli(state, {std::to_wstring(kLoneSlot)}, StreamBytes(kLoneSlot, kLoneSlot));
}

std::vector<JournalRange> EverySlotRange() {
  std::vector<JournalRange> ranges;
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    ranges.push_back({SlotOffsets[slot - 1], SlotSize(slot)});
  }
  return ranges;
}

// What the full patch journals, from a fresh view of its container as the
// patch reads it: checksums, write, flush of file and folder, removal.
std::vector<const std::byte*> EveryStream() {
  std::vector<const std::byte*> replacements;
  for (const auto& stream : SharedImportFiles().streams) {
    replacements.push_back(stream.data());
  }
  return replacements;
}

void JournalWriteEverySlot(benchmark::State& state) {
  const ImportFiles& files = SharedImportFiles();
  const std::wstring journal = PathText(files.patchContainer.parent_path() / "alone.journal");
  const std::vector<JournalRange> ranges = EverySlotRange();
  const std::vector<const std::byte*> replacements = EveryStream();
  for (auto _ : state) {
    MappedContainer mapped(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    if (!mapped.OpenAndMap(PathText(files.patchContainer), [](std::uint64_t) { return true; })
             .Mapped()) {
      std::abort();
    }
    const JournalWriteResult written =
        WriteJournal(PlatformFileSystem(), journal, PathText(files.patchContainer), mapped, ranges,
                     replacements);
    mapped.Release();
    if (!written.Succeeded() || RemoveJournal(PlatformFileSystem(), journal)) {
      state.SkipWithError("the journal could not be written or removed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          StreamBytes(1, SlotCount));
}

// The copy of every stream into a fresh view of the container after the
// journal was written from that same view and its pages forgotten again (not
// timed), as the patch does it: against ImportEverySlotCopyBaseline, what
// reading the view first still costs the copy.
void CopyAfterJournal(benchmark::State& state) {
  const ImportFiles& files = SharedImportFiles();
  const std::wstring journal = PathText(files.patchContainer.parent_path() / "alone.journal");
  const std::vector<JournalRange> ranges = EverySlotRange();
  const std::vector<const std::byte*> replacements = EveryStream();
  for (auto _ : state) {
    state.PauseTiming();
    MappedContainer mapped(PlatformFileSystem(), AccessProfile::PatchInPlace);
    if (!mapped.OpenAndMap(PathText(files.copy), [](std::uint64_t) { return true; }).Mapped()) {
      std::abort();
    }
    std::byte* const view = mapped.View();
    if (!WriteJournal(PlatformFileSystem(), journal, PathText(files.copy), mapped, ranges,
                      replacements)
             .Succeeded() ||
        RemoveJournal(PlatformFileSystem(), journal)) {
      state.SkipWithError("the journal could not be written or removed");
      break;
    }
    for (const JournalRange& range : ranges) {
      PlatformFileSystem().ForgetViewPages(view + range.offset,
                                           static_cast<std::size_t>(range.length));
    }
    state.ResumeTiming();
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      const auto& stream = files.streams[slot - 1];
      std::memcpy(view + SlotOffsets[slot - 1], stream.data(), stream.size());
    }
    state.PauseTiming();
    mapped.Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          StreamBytes(1, SlotCount));
}

// The checksums alone, over bytes already in memory.
void JournalChecksumEverySlot(benchmark::State& state) {
  const std::vector<std::byte>& container = GeneratedContainer();
  const std::vector<JournalRange> ranges = EverySlotRange();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const JournalRange& range : ranges) {
      // The journal's checksum of a range: XXH3 over its bytes.
      sum ^= XXH3_64bits(container.data() + range.offset, static_cast<std::size_t>(range.length));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          StreamBytes(1, SlotCount));
}

}  // namespace

BENCHMARK(PatchCliEverySlot)->Unit(benchmark::kMillisecond);
BENCHMARK(PatchCliSlot55)->Unit(benchmark::kMillisecond);
BENCHMARK(PatchCliAgainEverySlot)->Unit(benchmark::kMillisecond);
BENCHMARK(RestoreCliEverySlot)->Unit(benchmark::kMillisecond);
BENCHMARK(RestoreCliSlot55)->Unit(benchmark::kMillisecond);
BENCHMARK(JournalWriteEverySlot)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAfterJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(JournalChecksumEverySlot)->Unit(benchmark::kMillisecond);
