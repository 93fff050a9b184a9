/*
 * Checks that containers of several layouts are patched at the places their own slot list gives,
 * and that a list or slot file that does not fit is refused with the container untouched. A test
 * builds a small container, lets split write the track files and bgmlist.txt, puts replacement
 * streams in a folder, runs patch with that list and compares the container byte for byte with an
 * expected copy. Some runs go through RunTrackCli in process, others through the built program.
 * The list must be split from the container before a test edits either, since patch holds the one
 * against the other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "RunProgram.h"
#include "common/FolderPath.h"
#include "common/Utf8.h"
#include "support/RecordingConsole.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackcli/TrackCli.h"

namespace {

namespace fs = std::filesystem;

class PatchWithSlotListTest : public ::testing::Test {
 protected:
  // The console is replaced before each run, so out and err hold the latest run's text and nothing
  // from a split before it.
  int Run(const std::vector<std::wstring>& arguments) {
    console = RecordingConsole();
    return RunTrackCli(arguments, PlatformFileSystem(), console);
  }

  // Splits the container into folder "tracks" and returns its list's path.
  std::wstring Split(const fs::path& container) {
    fs::create_directories(work.Path() / "tracks");
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function returning a
    // string does not allow. A failed split therefore shows here first and again in the checks
    // that follow.
    EXPECT_EQ(Run({L"split", WindowText(container), work.Text("tracks")}), kExitSuccess)
        << ToUtf8(console.err);
    return work.Text("tracks/bgmlist.txt");
  }

  TempFolder work;
  RecordingConsole console;
};

TEST_F(PatchWithSlotListTest, AnyVersionIsPatchedAtItsListsPlacesAndSplitsBackTheSame) {
  // The third case puts a marker at 1400, inside the second stream, which runs from 16 + 900 = 916
  // to 2916. Split cuts there too, so slot 2 becomes 484 bytes and the list has four slots instead
  // of three.
  const struct {
    const char* name;
    std::size_t header;
    std::vector<std::size_t> streams;
    std::size_t markerInside;  // an extra "KOVS" this far into the data, 0 for none
  } cases[] = {
      {"three streams", 40, {5000, 123, 7777}, 0},
      {"many streams", 304, std::vector<std::size_t>(120, 300), 0},
      {"a marker inside a stream's data", 16, {900, 2000, 600}, 1400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path container = work.Path() / "other.g1l";
    Bytes original = ContainerOf(c.header, c.streams, 7);
    if (c.markerInside > 0) {
      std::memcpy(original.data() + c.markerInside, "KOVS", 4);
    }
    WriteBytes(container, original);
    const std::wstring list = Split(container);

    // The list's own boundaries, from the exporter's files.
    std::vector<std::size_t> starts;
    // Adds up the sizes of 1.kvs, 2.kvs and so on until a number is missing. With header 40 and
    // streams of 5000, 123 and 7777 bytes the starts are 40, 5040 and 5163, and the sum ends at
    // 12940.
    std::size_t at = 0;
    for (std::uint32_t n = 1; fs::exists(work.Path() / "tracks" / (std::to_string(n) + ".kvs"));
         ++n) {
      at = n == 1 ? c.header : at;
      starts.push_back(at);
      at += static_cast<std::size_t>(
          fs::file_size(work.Path() / "tracks" / (std::to_string(n) + ".kvs")));
    }
    // Ending exactly at the container's size shows that the files leave no gap and no overlap
    // after the header. It also fails when split wrote no file, as the sum then stays 0.
    ASSERT_EQ(at, original.size());
    ASSERT_GE(starts.size(), 3u);

    // Slot 2 entirely, slot 3 only at its start.
    fs::create_directories(work.Path() / "mods");
    // The replacement for slot 2 has the slot's exact length, 123 bytes in the first case. The one
    // for slot 3 is 10 bytes, so the rest of that slot must keep its old bytes.
    const std::size_t size2 = starts[2] - starts[1];
    const Bytes whole = Stream(size2, 'W');
    const Bytes start = Stream(10, 'S');
    WriteBytes(work.Path() / "mods" / "2.kvs", whole);
    WriteBytes(work.Path() / "mods" / "3.kvs", start);
    EXPECT_EQ(Run({L"patch", L"--slots", list, WindowText(container), work.Text("mods")}),
              kExitSuccess)
        << ToUtf8(console.err);
    // Starting from the original makes the comparison cover the header, slot 1 and the tail of
    // slot 3 as well, which the patch must leave alone.
    Bytes expected = original;
    std::memcpy(expected.data() + starts[1], whole.data(), whole.size());
    std::memcpy(expected.data() + starts[2], start.data(), start.size());
    EXPECT_EQ(ReadBytes(container), expected);

    // Split again: the edited streams come back at the list's places.
    fs::remove_all(work.Path() / "tracks");
    Split(container);
    EXPECT_EQ(ReadBytes(work.Path() / "tracks" / "2.kvs"), whole);
    const Bytes three = ReadBytes(work.Path() / "tracks" / "3.kvs");
    EXPECT_EQ(Bytes(three.begin(), three.begin() + 10), start);
    // The loop above counts files until a number is missing, so tracks left by the case with 120
    // streams would be added to the sum of the next case, which has four.
    fs::remove_all(work.Path() / "tracks");
    fs::remove_all(work.Path() / "mods");
  }
}

TEST_F(PatchWithSlotListTest, AListThatDoesNotFitTheContainerIsRefusedBeforeAnythingChanges) {
  const fs::path container = work.Path() / "other.g1l";
  // The slots start at 20, 120 and 320 and the data ends at 620, or 14, 78, 140 and 26C in hex. An
  // END is the next slot's START, and the last column is the size.
  const Bytes original = ContainerOf(20, {100, 200, 300}, 3);
  WriteBytes(container, original);
  const std::wstring list = Split(container);
  const std::string text = [&] {
    const Bytes bytes = ReadBytes(work.Path() / "tracks" / "bgmlist.txt");
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }();
  // The edited lists below are variations of these lines, and the expected messages name their
  // line numbers, so the text is pinned before they are used.
  ASSERT_EQ(text,
            "1 00000014~00000078 00000064\r\n2 00000078~00000140 000000C8\r\n"
            "3 00000140~0000026C 0000012C\r\n");
  fs::create_directories(work.Path() / "mods");
  // A replacement that fits slot 1 gives patch something to write in each case. Without it, an
  // unchanged container would prove nothing about the refusal.
  WriteBytes(work.Path() / "mods" / "1.kvs", Stream(50, 'x'));

  // Each copy breaks one agreement with the list: 621 bytes where the list ends at 620, no marker
  // at slot 2's START 0x78, and a marker at 0x100, between slot 2's START 0x78 and its END 0x140.
  const fs::path longer = work.Path() / "longer.g1l";
  Bytes longerBytes = original;
  longerBytes.push_back(std::byte{'!'});
  WriteBytes(longer, longerBytes);
  const fs::path unmarked = work.Path() / "unmarked.g1l";
  Bytes unmarkedBytes = original;
  unmarkedBytes[0x78] = std::byte{'k'};
  WriteBytes(unmarked, unmarkedBytes);
  const fs::path marked = work.Path() / "marked.g1l";
  Bytes markedBytes = original;
  std::memcpy(markedBytes.data() + 0x100, "KOVS", 4);
  WriteBytes(marked, markedBytes);

  // The edited lists keep the rest of the line consistent, so one rule is broken at a time: the
  // START 79 comes with size C7, which is 140 - 79 in hex. A line that cannot be read ends with
  // kExitUsage, a list that can be read but does not fit with kExitFailure.
  const struct {
    const char* name;
    std::string list;  // empty: the exporter's own
    fs::path container;
    int status;
    std::wstring says;
  } cases[] = {
      {"another container", "", longer, kExitFailure, L"ends at 620 bytes"},
      {"no marker at a START", "", unmarked, kExitFailure, L"line 2"},
      {"a marker inside a slot", "", marked, kExitFailure,
       L"line 2: slot 2 holds \"KOVS\" at 00000100 as well as at its START 00000078"},
      {"a gap in the numbers", "1 00000014~00000078 00000064\r\n3 00000078~00000140 000000C8\r\n",
       container, kExitFailure, L"line 2"},
      {"a START that is not the previous END",
       "1 00000014~00000078 00000064\r\n2 00000079~00000140 000000C7\r\n", container, kExitFailure,
       L"line 2"},
      {"not the exporter's format", "1 14~78 64\r\n", container, kExitUsage, L"line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring listPath = list;
    if (!c.list.empty()) {
      WriteBytes(work.Path() / "edited.txt", AsciiBytes(c.list));
      listPath = work.Text("edited.txt");
    }
    // Read inside the loop because the cases use different containers. The check after the run
    // compares with this copy, so a refusal that came after a first write would fail.
    const Bytes before = ReadBytes(c.container);
    EXPECT_EQ(Run({L"patch", L"--slots", listPath, WindowText(c.container), work.Text("mods")}),
              c.status);
    EXPECT_NE(console.err.find(c.says), std::wstring::npos) << ToUtf8(console.err);
    EXPECT_EQ(console.out, L"");
    EXPECT_EQ(ReadBytes(c.container), before);
  }
}

TEST_F(PatchWithSlotListTest, SizesShowsTheListsSlots) {
  const fs::path container = work.Path() / "other.g1l";
  WriteBytes(container, ContainerOf(20, {100, 200, 300}, 3));
  const std::wstring list = Split(container);
  // Sizes gets the list and no container, so the numbers come from the list alone. The second run
  // also covers the --slots= spelling.
  EXPECT_EQ(Run({L"sizes", L"--slots", list}), kExitSuccess);
  EXPECT_EQ(console.out, L"1 100\n2 200\n3 300\n");
  EXPECT_EQ(Run({L"sizes", L"--slots=" + list, L"--format=text"}), kExitSuccess);
  EXPECT_EQ(console.out, L"序列号.文件大小bytes\n1.100   \t2.200\n3.300\n");
  EXPECT_EQ(Run({L"sizes", L"--slots", work.Text("missing.txt")}), kExitFailure);
  // rfind with position 0 can match only at the very start, so this tests that the message begins
  // with the text and lets more follow.
  EXPECT_EQ(console.err.rfind(L"FileOpen Error! " + work.Text("missing.txt"), 0), 0u);
}

// Through the built program, with a Chinese folder name.
TEST_F(PatchWithSlotListTest, TheProgramTakesASlotList) {
  const fs::path folder = work.Path() / u8"版本二";
  fs::create_directories(folder);
  const fs::path container = folder / "BGMLink.g1l";
  const Bytes original = ContainerOf(8, {64, 64}, 5);
  WriteBytes(container, original);
  ProgramRun run =
      RunTrackCliProgram({L"split", WindowText(container), WindowText(folder)}, work.Path());
  ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
  const Bytes replacement = Stream(64, 'R');
  WriteBytes(folder / "2.kvs", replacement);
  // One folder serves as split's output and as the replacement folder. With 1.kvs gone, slot 2 is
  // the only slot that has a file, and its START is 8 + 64 = 72.
  fs::remove(folder / "1.kvs");
  run = RunTrackCliProgram({L"patch", L"--slots", WindowText(folder / "bgmlist.txt"),
                            WindowText(container), WindowText(folder)},
                           work.Path());
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  Bytes expected = original;
  std::memcpy(expected.data() + 8 + 64, replacement.data(), 64);
  EXPECT_EQ(ReadBytes(container), expected);
}

// A list split wrote before the container changed under it: the built
// program refuses it, names the list's line and the marker, and writes nothing.
TEST_F(PatchWithSlotListTest, TheProgramRefusesAListSplitDidNotWriteForTheContainer) {
  const fs::path container = work.Path() / "other.g1l";
  Bytes original = ContainerOf(8, {64, 64, 64}, 5);
  WriteBytes(container, original);
  const std::wstring list = Split(container);
  // The marker goes to 8 + 64 + 64 + 60 = 196, or C4, the last four bytes of slot 3, which runs
  // from 136 (88) to 200. The list on disk still describes the container as it was.
  std::memcpy(original.data() + 8 + 64 + 64 + 60, "KOVS", 4);
  WriteBytes(container, original);
  fs::create_directories(work.Path() / "mods");
  WriteBytes(work.Path() / "mods" / "1.kvs", Stream(30, 'R'));

  const ProgramRun run = RunTrackCliProgram(
      {L"patch", L"--slots", list, WindowText(container), work.Text("mods")}, work.Path());
  EXPECT_EQ(run.exitCode, kExitFailure);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, ToUtf8(list +
                            L" line 3: slot 3 holds \"KOVS\" at 000000C4 as well as at its "
                            L"START 00000088, so split did not write this list for this "
                            L"container\npatch failed: " +
                            WindowText(container) + L" is unchanged\n"));
  EXPECT_EQ(ReadBytes(container), original);
}

// A slot file that would give the container another track list: without
// the marker at its start, with a second one, or making one with the slot's
// old bytes it stops before. The built program refuses it before anything is
// written, naming where, so the list still undoes every patch made with it.
TEST_F(PatchWithSlotListTest, TheProgramRefusesASlotFileThatWouldChangeTheList) {
  const fs::path container = work.Path() / "other.g1l";
  Bytes original = ContainerOf(8, {200, 200, 200}, 5);
  // Slot 2's old bytes go on with "VS" where a 100-byte file ends.
  std::memcpy(original.data() + 8 + 200 + 100, "VS", 2);
  WriteBytes(container, original);
  const std::wstring list = Split(container);
  // Builds a stream that begins with the marker and lays text over it at the given offset, so
  // offset 0 can spoil the marker itself. The text must end within size: 196 + 4 just fits 200.
  const auto slotFile = [](std::size_t size, std::size_t at, const char* text) {
    Bytes bytes = Stream(size, 'R');
    std::memcpy(bytes.data() + at, text, std::strlen(text));
    return bytes;
  };
  const std::wstring file = EnsureTrailingSeparator(work.Text("mods")) + L"2.kvs";
  // Slot 2 starts at 8 + 200 = 208, or D0, and the place in the container is that plus the offset
  // in the file: 77 gives 285, or 11D. In the last case KO at 98 and 99 meets the old VS at 100
  // and 101, so the marker starts at 208 + 98 = 306, or 132.
  const struct {
    const char* what;
    Bytes bytes;
    std::wstring says;
  } cases[] = {
      {"no marker", slotFile(150, 0, "XOVS"),
       L"slot 2: " + file +
           L" does not begin with \"KOVS\", so none would be at the slot's START "
           L"0x000000D0"},
      {"shorter than a marker", AsciiBytes("KVS"),
       L"slot 2: " + file +
           L" does not begin with \"KOVS\", so none would be at the slot's START "
           L"0x000000D0"},
      {"a second marker", slotFile(150, 77, "KOVS"),
       L"slot 2: " + file + L" holds \"KOVS\" at offset 0x0000004D (0x0000011D in the container)"},
      {"a second marker in its last bytes", slotFile(200, 196, "KOVS"),
       L"slot 2: " + file + L" holds \"KOVS\" at offset 0x000000C4 (0x00000194 in the container)"},
      {"one made with the old bytes after it", slotFile(100, 98, "KO"),
       L"slot 2: " + file + L" holds \"KOVS\" at offset 0x00000062 (0x00000132 in the container)"},
  };
  fs::create_directories(work.Path() / "mods");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(work.Path() / "mods" / "2.kvs", c.bytes);
    // A dry run must refuse with the same reason as a real run; only the words before the
    // container's name differ.
    for (const bool dryRun : {false, true}) {
      std::vector<std::wstring> arguments = {L"patch", L"--slots", list, WindowText(container),
                                             work.Text("mods")};
      if (dryRun) {
        arguments.insert(arguments.begin() + 1, L"--dry-run");
      }
      const ProgramRun run = RunTrackCliProgram(arguments, work.Path());
      EXPECT_EQ(run.exitCode, kExitFailure);
      EXPECT_EQ(run.out.find("replaced"), std::string::npos) << run.out;
      EXPECT_EQ(
          run.err,
          ToUtf8(c.says +
                 (c.says.find(L"holds") != std::wstring::npos ? L" as well as at its start" : L"") +
                 L": split would cut the patched container elsewhere, so " + list +
                 L" could never undo this patch; nothing was written\n" +
                 (dryRun ? L"dry run failed: " : L"patch failed: ") + WindowText(container) +
                 L" is unchanged\n"));
      EXPECT_EQ(ReadBytes(container), original);
    }
    // In the document the refusal names the file; the slot it stopped at
    // was never taken in, as every slot after it.
    EXPECT_EQ(
        Run({L"patch", L"--json", L"--slots", list, WindowText(container), work.Text("mods")}),
        kExitFailure);
    const auto document = ParseTrackcliDocument<nlohmann::json>(ToUtf8(console.out));
    EXPECT_EQ(document["refusal"]["slot"], 2);
    EXPECT_EQ(document["refusal"]["file"], ToUtf8(file));
    // The array counts from 0 while the refusal's slot number counts from 1, so these entries are
    // slots 2 and 3.
    for (const std::size_t slot : {1u, 2u}) {
      EXPECT_EQ(document["slots"][slot]["outcome"], "not-reached");
      EXPECT_TRUE(document["slots"][slot]["file"].is_null()) << document["slots"][slot];
      EXPECT_TRUE(document["slots"][slot]["stream_size"].is_null()) << document["slots"][slot];
    }
    EXPECT_EQ(ReadBytes(container), original);
  }
  // A marker only at its start, even one the old bytes would follow with
  // "VS" but for its last bytes, is written.
  WriteBytes(work.Path() / "mods" / "2.kvs", slotFile(100, 98, "KX"));
  // With KX at 98 and 99 the bytes across the seam read KXVS, one letter away from a marker, so
  // this shows that the check looks at the joined bytes and not just at the file's length.
  const ProgramRun run = RunTrackCliProgram(
      {L"patch", L"--slots", list, WindowText(container), work.Text("mods")}, work.Path());
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
}

}  // namespace
