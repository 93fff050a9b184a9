#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/FolderPath.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "tracksplit/BufferedExport.h"
#include "tracksplit/ExportCommand.h"
#include "tracksplit/StreamScanner.h"

// trackcli's export reads the container in pieces, on several threads or on
// one; the window's maps it. On the same container both must leave the same
// folder, byte for byte, and tell the same story, whatever the pieces' size
// and wherever they cut a marker, failures included.

namespace {

namespace fs = std::filesystem;

Bytes FromText(const std::string& text) {
  Bytes bytes(text.size());
  std::transform(text.begin(), text.end(), bytes.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

// As the fuzzer spells its inputs: bytes drawn from the marker's letters, so
// that markers and near misses lie at every position.
Bytes MarkerLetters(std::size_t size, std::uint32_t seed) {
  static constexpr char kLetters[] = {'K', 'O', 'V', 'S', 'K', 'S', 'k', '\0'};
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::byte& b : bytes) {
    b = static_cast<std::byte>(kLetters[random() % 8]);
  }
  return bytes;
}

struct Container {
  std::string name;
  Bytes bytes;
};

// The piece sizes that cut a small marker at every offset: pieces end at
// multiples of their size.
const std::size_t kPieceSizes[] = {
    1, 2, 3, 4, 5, 6, 7, 8, 13, 16, 64, 67, 100, 4096, kExportPieceSize};

std::vector<Container> Containers() {
  std::vector<Container> containers = {
      {"empty", {}},
      {"one byte", FromText("K")},
      {"three bytes of a marker", FromText("KOV")},
      {"a marker alone", FromText("KOVS")},
      {"no marker at all", Pattern(10000, 3)},
      {"a marker cut off by the end", FromText(std::string(40, 'h') + "KOVSabcdefKOV")},
      {"a marker in the last four bytes", FromText(std::string(40, 'h') + "KOVSabcdefKOVS")},
      {"markers back to back", FromText("KOVSKOVSKOVS")},
      {"the small container", SmallContainer()},
  };
  // A marker cut 1|3, 2|2 and 3|1 by the end of the first 16-byte piece, and
  // likewise by the end of the second.
  for (std::size_t before = 1; before <= 3; ++before) {
    for (const std::size_t readEnd : {16u, 32u}) {
      containers.push_back({"a marker across the read ending at " + std::to_string(readEnd) + ", " +
                                std::to_string(before) + " bytes before it",
                            FromText("KOVS" + std::string(readEnd - before - 4, 'x') + "KOVS" +
                                     std::string(30, 'y'))});
    }
  }
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    containers.push_back(
        {"marker letters, seed " + std::to_string(seed), MarkerLetters(200 + seed * 577, seed)});
    containers.push_back({"random layout, seed " + std::to_string(seed),
                          ContainerOf(seed * 7, {4, seed * 13, 5, seed * 1000, 64, 4097}, seed)});
  }
  return containers;
}

// The record with the folder's prefix taken out of every path, so two exports
// into two folders compare.
std::string Story(const ExportRecord& record, const std::wstring& prefix,
                  const std::wstring& container) {
  const auto relative = [&](const std::wstring& path) {
    if (path == container) {
      return std::string("CONTAINER");
    }
    return ToUtf8(path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : L"?" + path);
  };
  std::string story = "read " + std::to_string(record.containerRead) + ", found " +
                      std::to_string(record.tracksFound) + "\n";
  if (record.list) {
    story +=
        "list " + relative(record.list->path) + " " + std::to_string(record.list->tracks) + "\n";
  }
  for (const TrackRecord& track : record.tracks) {
    story += "track " + std::to_string(track.track) + " " + std::to_string(track.start) + ".." +
             std::to_string(track.end) + " " + relative(track.path) + "\n";
  }
  if (record.notWritten) {
    story += "not written " + std::to_string(record.notWritten->track) + " " +
             relative(record.notWritten->path) + " " + std::to_string(record.notWritten->removed) +
             "\n";
  }
  for (const SystemCallFailure& failure : record.failures) {
    story += ToUtf8(failure.operation) + " " + relative(failure.path) + " " +
             std::to_string(failure.code) + "\n";
  }
  return story;
}

class BufferedExportTest : public ::testing::Test {
 protected:
  // The window's export of the container and trackcli's, read on the
  // platform layer's threads and on one, into the folders made by prepare;
  // the folders and the stories must match.
  void ExpectSameExports(const Container& c, std::size_t pieceSize,
                         const std::function<void(const fs::path&)>& prepare = {}) {
    SCOPED_TRACE(c.name + ", pieces of " + std::to_string(pieceSize));
    const TempFolder work;
    const fs::path path = work.Path() / "c.g1l";
    WriteBytes(path, c.bytes);
    const fs::path mapped = work.Path() / "mapped";
    for (const fs::path& folder : {mapped, work.Path() / "threads", work.Path() / "one thread",
                                   work.Path() / "half in the system"}) {
      fs::create_directories(folder);
      if (prepare) {
        prepare(folder);
      }
    }
    const std::wstring container = WindowText(path);
    const std::wstring mappedPrefix = EnsureTrailingSeparator(WindowText(mapped));
    const ExportRecord window =
        RunExport(PlatformFileSystem(), {}, container, [&] { return mappedPrefix; });
    // The platform's layer copies inside the system where it can. This one
    // counts its calls, so reads on one thread only, and copies nothing
    // inside the system: every byte is read and written.
    FaultInjectingFileSystem oneThread(PlatformFileSystem());
    ASSERT_GT(PlatformFileSystem().ReadThreads(), 0u);
    ASSERT_EQ(oneThread.ReadThreads(), 1u);
    // Copies the first half inside the system, then no more: the rest is
    // read and written from the byte where the copy stopped, mid-track.
    FaultInjectingFileSystem halfInSystem(PlatformFileSystem());
    halfInSystem.CopyInSystemFor(c.bytes.size() / 2);
    const std::map<FileSystem*, std::string> folders = {{&PlatformFileSystem(), "threads"},
                                                        {&oneThread, "one thread"},
                                                        {&halfInSystem, "half in the system"}};
    for (const auto& [files, name] : folders) {
      const fs::path read = work.Path() / name;
      SCOPED_TRACE(read.filename().string());
      const std::wstring readPrefix = EnsureTrailingSeparator(WindowText(read));
      const ExportRecord cli = RunBufferedExport(
          *files, {}, container, [&] { return readPrefix; }, pieceSize);
      EXPECT_EQ(Files(read), Files(mapped));
      if (c.bytes.empty()) {
        // An empty file cannot be mapped; read, it holds no marker. Neither
        // writes anything.
        ASSERT_EQ(window.failures.size(), 1u);
        EXPECT_EQ(window.failures[0].operation, std::wstring(L"CreateFileMapping Error!"));
        EXPECT_EQ(Story(cli, readPrefix, container), "read 1, found 0\n");
        continue;
      }
      EXPECT_EQ(Story(cli, readPrefix, container), Story(window, mappedPrefix, container));
      EXPECT_EQ(cli.tracksFound,
                FindStreamOffsetsPlain(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()))
                        .size() -
                    1);
    }
  }
};

TEST_F(BufferedExportTest, WritesWhatTheWindowWritesWhateverTheBufferSize) {
  for (const Container& c : Containers()) {
    for (const std::size_t pieceSize : kPieceSizes) {
      ExpectSameExports(c, pieceSize);
    }
  }
}

// A folder in the way of the list or of the third track: the list is left
// out and the tracks written all the same, or the export stops at track 3
// with 1 and 2 written.
TEST_F(BufferedExportTest, StopsWhereTheWindowStopsWhenAFileCannotBeMade) {
  const Container containers[] = {{"the small container", SmallContainer()},
                                  {"marker letters", MarkerLetters(3000, 11)}};
  for (const char* inTheWay : {"bgmlist.txt", "3.kvs"}) {
    SCOPED_TRACE(inTheWay);
    for (const Container& c : containers) {
      for (const std::size_t pieceSize : {std::size_t{7}, std::size_t{256}, kExportPieceSize}) {
        ExpectSameExports(c, pieceSize, [&](const fs::path& folder) {
          fs::create_directories(folder / inTheWay);
        });
      }
    }
  }
}

}  // namespace
