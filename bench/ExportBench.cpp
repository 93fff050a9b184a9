// The export of a generated container, against writing the same byte ranges
// to the same file names with plain writes from a heap buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "GeneratedContainer.h"
#include "common/AnsiText.h"
#include "common/MappedContainer.h"
#include "tests/support/WindowPathFileSystem.h"
#include "tracksplit/ExportMessageBoxes.h"
#include "tracksplit/StreamScanner.h"
#include "tracksplit/TrackList.h"

namespace fs = std::filesystem;

namespace {

struct ExportFiles {
  ExportFiles() {
    fs::create_directories(output);
    WriteGeneratedContainer(container);
  }
  fs::path container = BenchFolder() / "export" / "BGMLink.g1l";
  fs::path output = BenchFolder() / "export" / "out";
};

const ExportFiles& Files() {
  static const ExportFiles files;
  return files;
}

void Export(benchmark::State& state) {
  const ExportFiles& files = Files();
  const std::wstring container = PathText(files.container);
  const std::wstring output = PathText(files.output);
  CountingMessageOwner owner;
  for (auto _ : state) {
    ExportContainer(WindowPathFileSystem(), owner, container, [&] { return output; });
  }
  if (owner.shown > 0) state.SkipWithError("the export reported a failure");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(files.container)));
}

void WriteAll(int descriptor, const std::byte* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void WriteWhole(const fs::path& path, const std::byte* data, std::size_t size) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) std::abort();
  WriteAll(descriptor, data, size);
  close(descriptor);
}

// Where the tracks are, what the list says and the file names, worked out
// beforehand: the baselines only write.
struct TrackRanges {
  explicit TrackRanges(const fs::path& folder) {
    const std::vector<std::byte>& container = GeneratedContainer();
    boundaries = FindStreamOffsets(container.data(), static_cast<std::uint32_t>(container.size()));
    for (std::size_t track = 1; track < boundaries.size(); ++track) {
      list += ToAnsiCodePage(FormatTrackListLine(static_cast<std::uint32_t>(track),
                                                 boundaries[track - 1], boundaries[track]));
      names.push_back(folder / (std::to_string(track) + ".kvs"));
    }
    listName = folder / "bgmlist.txt";
  }

  void WriteFrom(const std::byte* container) const {
    WriteWhole(listName, reinterpret_cast<const std::byte*>(list.data()), list.size());
    for (std::size_t track = 1; track < boundaries.size(); ++track) {
      WriteWhole(names[track - 1], container + boundaries[track - 1],
                 boundaries[track] - boundaries[track - 1]);
    }
  }

  BoundaryList boundaries;
  std::string list;
  fs::path listName;
  std::vector<fs::path> names;
};

void ExportCopyBaseline(benchmark::State& state) {
  const TrackRanges ranges(Files().output);
  const std::vector<std::byte>& container = GeneratedContainer();
  for (auto _ : state) {
    ranges.WriteFrom(container.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(container.size()));
}

// Maps the container as the export does; a failure ends the benchmark.
bool MapWhole(MappedContainer& container, const std::wstring& path, benchmark::State& state) {
  if (container.Open(path).Failed() || container.CreateMapping().Failed() ||
      container.MapView().Failed()) {
    state.SkipWithError("cannot map the container");
    return false;
  }
  return true;
}

// Maps the container afresh for each iteration, as each export does, and
// hands it to use; a failure ends the benchmark.
template <typename Use>
void ForEachFreshView(benchmark::State& state, Use&& use) {
  const std::wstring path = PathText(Files().container);
  for (auto _ : state) {
    MappedContainer container(PlatformFileSystem(), AccessProfile::ReadForExport);
    if (!MapWhole(container, path, state)) {
      return;
    }
    use(container);
  }
}

// One byte of each page of the view read, from this program rather than
// from inside a write: each page faults in as the search makes it fault.
void TouchEveryPage(const MappedContainer& container) {
  std::byte sum{0};
  for (std::uint64_t at = 0; at < container.Size(); at += 4096) sum |= container.View()[at];
  benchmark::DoNotOptimize(sum);
}

// The same writes, from a fresh view of the container file instead of the
// heap: what an export that copies nothing pays before it searches at all.
void ExportCopyFromFreshView(benchmark::State& state) {
  const TrackRanges ranges(Files().output);
  ForEachFreshView(state,
                   [&](const MappedContainer& container) { ranges.WriteFrom(container.View()); });
}

// What mapping the container and touching each page once costs, without the
// search or the writes: the floor of any export from a fresh view. The copy
// baseline does not pay it, its heap buffer being mapped already.
void ExportMappingFloor(benchmark::State& state) { ForEachFreshView(state, TouchEveryPage); }

// The mapped copy with every page touched first, as the export's search,
// which comes before any write, touches them: the copy from a fresh view
// lets the kernel fault the pages in inside each write, which costs less on
// some machines than faults taken one by one.
void ExportCopyFromTouchedView(benchmark::State& state) {
  const TrackRanges ranges(Files().output);
  ForEachFreshView(state, [&](const MappedContainer& container) {
    TouchEveryPage(container);
    ranges.WriteFrom(container.View());
  });
}

}  // namespace

BENCHMARK(Export)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportCopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportCopyFromFreshView)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportMappingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportCopyFromTouchedView)->Unit(benchmark::kMillisecond);
