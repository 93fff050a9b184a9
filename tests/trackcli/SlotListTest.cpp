/*
 * Checks the way from a track list's text to a table of slot boundaries, and what that table is
 * then held against. Parsing yields either offsets or one error with a kind, a line and a message;
 * loading puts the file system's failures in front of that; a separate check compares the offsets
 * with a container's bytes. Slot n runs from entry n - 1 to entry n, so n slots need n + 1
 * entries. The last tests cover printed sizes and the search for a second marker in a slot file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/SystemError.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/RecordingMessageOwner.h"
#include "support/TempFolder.h"
#include "support/WindowPathFileSystem.h"
#include "trackcli/SlotFileMarkers.h"
#include "trackcli/SlotList.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "tracksplit/ExportMessageBoxes.h"
#include "tracksplit/StreamScanner.h"
#include "tracksplit/TrackList.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Offsets = std::vector<std::uint32_t>;

const std::wstring kListName = L"bgmlist.txt";

// A track list as the exporter formats it, for these boundaries.
std::string ListOf(const Offsets& boundaries) {
  std::string text;
  // Starts at 1 because a line needs two neighbouring boundaries: {16, 24, 30, 35} gives three
  // lines, and a table of fewer than two entries gives no text.
  for (std::size_t n = 1; n < boundaries.size(); ++n) {
    const std::wstring line =
        FormatTrackListLine(static_cast<std::uint32_t>(n), boundaries[n - 1], boundaries[n]);
    text += std::string(line.begin(), line.end());
  }
  return text;
}

SlotListParse Parse(const std::string& text) {
  const Bytes bytes = AsciiBytes(text);
  return ParseSlotList(bytes.data(), bytes.size(), kListName);
}

std::wstring LinePrefix(const std::wstring& listName, std::uint64_t line) {
  return listName + L" line " + std::to_wstring(line) + L": ";
}

// The ASSERT leaves only this helper when there is no error, so the dereferences below are guarded
// but the calling test goes on.
void ExpectError(const std::optional<SlotListError>& error, SlotListErrorKind kind,
                 std::uint64_t line, const std::wstring& fragment,
                 const std::wstring& listName = kListName) {
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, kind);
  EXPECT_EQ(error->line, line);
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // the message begins with the prefix.
  EXPECT_EQ(error->message.rfind(LinePrefix(listName, line), 0), 0u) << ToUtf8(error->message);
  EXPECT_NE(error->message.find(fragment), std::wstring::npos) << ToUtf8(error->message);
  EXPECT_EQ(error->message.find_first_of(L"\r\n"), std::wstring::npos);
}

// A container of streams as the exporter sees them, with where each begins.
struct GeneratedContainer {
  std::string bytes;
  // One entry more than there are streams; the last is the size of bytes, where the last stream
  // ends.
  Offsets boundaries;
};

GeneratedContainer Streams(std::size_t header, const std::vector<std::string>& streams) {
  GeneratedContainer container{std::string(header, 'h'), {}};
  for (const std::string& stream : streams) {
    // Noted before the stream is appended, so it is where the stream begins. A header of 304 with
    // streams of 9, 6 and 21 bytes gives 304, 313, 319 and, from the push after the loop, 340.
    container.boundaries.push_back(static_cast<std::uint32_t>(container.bytes.size()));
    container.bytes += stream;
  }
  container.boundaries.push_back(static_cast<std::uint32_t>(container.bytes.size()));
  return container;
}

GeneratedContainer ManyStreams(std::size_t count) {
  std::vector<std::string> streams;
  for (std::size_t k = 0; k < count; ++k) {
    // Filler lengths run from 0 to 299 in scattered order: k = 0 gives the bare marker, k = 9
    // gives 333 % 300 = 33 bytes. The filler is a lower-case letter, so no marker can arise inside
    // a stream or across two of them.
    streams.push_back("KOVS" + std::string(k * 37 % 300, static_cast<char>('a' + k % 8)));
  }
  return Streams(304, streams);
}

// A round trip: the exporter splits a container on disk and writes the list, LoadSlotList reads
// that list back, and the offsets must equal the boundaries the case states. The same bytes then
// have to pass the check against the container.
TEST(SlotListTest, ListsTheExporterWroteGiveBackItsBoundaries) {
  const struct {
    const char* what;
    GeneratedContainer container;
  } cases[] = {
      {"three streams", Streams(304, {"KOVSfirst", "KOVS22", "KOVSthird stream here"})},
      {"many streams", ManyStreams(500)},
      {"no header, a last stream of the marker alone", Streams(0, {"KOVSab", "KOVS"})},
      // The exporter starts a track at a marker inside a stream's data.
      {"a marker inside a stream",
       {std::string(20, 'h') + "KOVSabc" + "KOVSdefKOVSghi", {20, 27, 34, 41}}},
  };
  TempFolder work;
  const fs::path folder = work.Path() / u8"曲目";
  fs::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes container = AsciiBytes(c.container.bytes);
    WriteBytes(work.Path() / "BGMLink.g1l", container);
    RecordingMessageOwner owner;
    ExportContainer(WindowPathFileSystem(), owner, work.Text("BGMLink.g1l"),
                    [&] { return WindowText(folder); });
    ASSERT_TRUE(owner.shown.empty());

    const ChosenSlotTable load =
        LoadSlotList(PlatformFileSystem(), WindowText(folder / "bgmlist.txt"));
    ASSERT_FALSE(load.failure.has_value());
    ASSERT_FALSE(load.error.has_value()) << ToUtf8(load.error->message);
    EXPECT_EQ(load.offsets, c.container.boundaries);
    EXPECT_NE(load.offsets.back(), ExpectedContainerSize);
    const auto checked =
        CheckSlotListAgainstContainer(load.offsets, container.data(), container.size(), kListName);
    EXPECT_FALSE(checked.has_value()) << ToUtf8(checked->message);
  }
}

// The sizes are FFFFFFFE - 00000000 and FFFFFFFF - FFFFFFFE. Offsets this high would come out
// wrong if a step went through a signed 32-bit number.
TEST(SlotListTest, OffsetsUseAllThirtyTwoBits) {
  const SlotListParse parse =
      Parse("1 00000000~FFFFFFFE FFFFFFFE\r\n2 FFFFFFFE~FFFFFFFF 00000001\r\n");
  ASSERT_FALSE(parse.error.has_value()) << ToUtf8(parse.error->message);
  EXPECT_EQ(parse.offsets, (Offsets{0, 0xFFFFFFFE, 0xFFFFFFFF}));
}

// 304 to 313, 9 bytes; kLine2 goes from 313 to 319, 6 bytes. Both are valid and join up, so a case
// built from them fails only through what it adds.
const std::string kLine1 = "1 00000130~00000139 00000009\r\n";
const std::string kLine2 = "2 00000139~0000013F 00000006\r\n";

TEST(SlotListTest, AnythingButTheExportersFormatIsAUsageError) {
  // The message has to name the first part that does not fit. With two spaces before SIZE, the
  // first is taken as the separator and the second is no hex digit, so SIZE is blamed. The NUL row
  // gives its length, 31, because a string built from the literal alone would end at the NUL.
  const struct {
    const char* what;
    std::string text;
    std::uint64_t line;
    std::wstring expected;
  } cases[] = {
      {"empty", "", 1, L"empty"},
      {"lower-case hex", kLine1 + "2 00000139~0000013f 00000006\r\n", 2,
       L"END as eight upper-case"},
      {"seven digits", "1 0000130~00000139 00000009\r\n", 1, L"START as eight upper-case"},
      {"nine digits", "1 00000130~00000139 000000009\r\n", 1, L"SIZE as eight upper-case"},
      {"a 0x prefix", "1 0x000130~00000139 00000009\r\n", 1, L"START"},
      {"a letter beyond F", "1 0000013G~00000139 00000009\r\n", 1, L"START"},
      {"LF alone", kLine1 + "2 00000139~0000013F 00000006\n", 2, L"LF alone, expected CR LF"},
      {"CR alone", "1 00000130~00000139 00000009\r" + kLine2, 1, L"CR LF"},
      {"no line end at the end", kLine1 + "2 00000139~0000013F 00000006", 2, L"CR LF"},
      {"an empty line after the last", kLine1 + kLine2 + "\r\n", 3, L"track number"},
      {"text after the last line", kLine1 + kLine2 + "end", 3, L"track number"},
      {"a byte-order mark first", "\xEF\xBB\xBF" + kLine1, 1, L"track number"},
      {"a space first", " " + kLine1, 1, L"track number"},
      {"stray text after SIZE", "1 00000130~00000139 00000009 x\r\n", 1, L"CR LF"},
      {"'-' for '~'", "1 00000130-00000139 00000009\r\n", 1, L"'~'"},
      {"a tab for a space", "1\t00000130~00000139 00000009\r\n", 1, L"space"},
      {"two spaces", "1 00000130~00000139  00000009\r\n", 1, L"SIZE as eight"},
      {"a leading zero", "01 00000130~00000139 00000009\r\n", 1, L"leading zeros"},
      {"no number", kLine1 + "x 00000139~0000013F 00000006\r\n", 2, L"track number"},
      {"eleven digits", "12345678901 00000130~00000139 00000009\r\n", 1, L"track number"},
      {"a NUL byte", std::string("1 00000130~00000139\0 00000009\r\n", 31), 1, L"space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SlotListParse parse = Parse(c.text);
    ExpectError(parse.error, SlotListErrorKind::Usage, c.line, c.expected);
    // Good lines before the bad one must leave nothing behind, so that half a list is never taken
    // for a table.
    EXPECT_TRUE(parse.offsets.empty());
  }
}

TEST(SlotListTest, ATableThatDoesNotHoldTogetherIsRefused) {
  // These lines are well formed and are refused for their values. The row with START above END
  // carries FFFFFFF7, which is what 00000130 - 00000139 gives in 32 bits: its SIZE agrees, and
  // only comparing START with END catches it. Likewise 0000013A to 0000013F is truly 5 bytes, so
  // that row fails on the previous END alone.
  const struct {
    const char* what;
    std::string text;
    std::uint64_t line;
    std::wstring expected;
  } cases[] = {
      {"a gap in the numbers", kLine1 + "3 00000139~0000013F 00000006\r\n", 2,
       L"numbered 3 where 2 was expected"},
      {"a repeated number", kLine1 + "1 00000139~0000013F 00000006\r\n", 2, L"numbered 1"},
      {"numbers from 0", "0 00000130~00000139 00000009\r\n", 1, L"numbered 0"},
      {"numbers from 2", "2 00000130~00000139 00000009\r\n", 1, L"numbered 2"},
      {"START equal to END", "1 00000130~00000130 00000000\r\n", 1,
       L"START 00000130 is not below END 00000130"},
      {"START above END", "1 00000139~00000130 FFFFFFF7\r\n", 1, L"is not below END"},
      {"a wrong SIZE", "1 00000130~00000139 0000000A\r\n", 1,
       L"SIZE 0000000A is not END - START, 00000009"},
      {"bytes between two slots", kLine1 + "2 0000013A~0000013F 00000005\r\n", 2,
       L"START 0000013A is not the previous END 00000139"},
      {"two slots overlapping", kLine1 + "2 00000138~0000013F 00000007\r\n", 2,
       L"previous END 00000139"},
      {"a wrong SIZE on the last of three", kLine1 + kLine2 + "3 0000013F~00000154 00000014\r\n", 3,
       L"SIZE 00000014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SlotListParse parse = Parse(c.text);
    ExpectError(parse.error, SlotListErrorKind::Refused, c.line, c.expected);
    EXPECT_TRUE(parse.offsets.empty());
  }
}

TEST(SlotListTest, AMalformedLineWinsOverAnEarlierRefusedOne) {
  const SlotListParse parse =
      Parse("1 00000130~00000139 00000010\r\n" + kLine2 + "3 0000013F~00000154\r\n");
  ExpectError(parse.error, SlotListErrorKind::Usage, 3, L"space between END and SIZE");
}

// 16 header bytes, then slots of 8, 6 and 5 bytes.
const Offsets kBoundaries = {16, 24, 30, 35};
const std::string kContainer = std::string(16, 'h') + "KOVSaaaa" + "KOVSbb" + "KOVSc";

// Exactly size bytes on the heap, so that a read past the end shows.
std::unique_ptr<std::byte[]> HeapCopy(const std::string& bytes) {
  auto copy = std::make_unique<std::byte[]>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    copy[i] = static_cast<std::byte>(bytes[i]);
  }
  return copy;
}

TEST(SlotListTest, TheContainerMustEndWhereTheListDoesAndHoldAStreamAtEachStart) {
  std::string replaced = kContainer;
  replaced.replace(16, 8, "KOVSzzzz");
  std::string broken = kContainer;
  // The second marker lies at 24 to 27, so this turns its S into a T.
  broken[27] = 'T';
  std::string lower = kContainer;
  lower.replace(16, 4, "kovs");
  std::string shifted = kContainer;
  shifted.replace(24, 6, "xKOVSb");
  // A container of the wrong size is blamed on the last line, which holds the final END. In the
  // last row list and container agree on 33 bytes, but the slot from 30 has only three, so the
  // check has to refuse it without reading a fourth.
  const struct {
    const char* what;
    Offsets boundaries;
    std::string container;
    std::optional<std::uint64_t> refusedLine;
    std::wstring expected;
  } cases[] = {
      {"its own container", kBoundaries, kContainer, std::nullopt, L""},
      {"a replaced stream", kBoundaries, replaced, std::nullopt, L""},
      {"a longer container", kBoundaries, kContainer + "z", 3,
       L"the list ends at 0x00000023 (35 bytes) but the container is 36 bytes"},
      {"a shorter container", kBoundaries, kContainer.substr(0, 34), 3,
       L"but the container is 34 bytes"},
      {"no marker at a START", kBoundaries, broken, 2, L"no \"KOVS\" at START 00000018"},
      {"the marker in lower case", kBoundaries, lower, 1, L"START 00000010"},
      {"the marker a byte after START", kBoundaries, shifted, 2, L"START 00000018"},
      {"a last slot too short for the marker",
       {16, 24, 30, 33},
       kContainer.substr(0, 33),
       3,
       L"START 0000001E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto view = HeapCopy(c.container);
    const auto error =
        CheckSlotListAgainstContainer(c.boundaries, view.get(), c.container.size(), kListName);
    if (!c.refusedLine) {
      EXPECT_FALSE(error.has_value()) << ToUtf8(error->message);
    } else {
      ExpectError(error, SlotListErrorKind::Refused, *c.refusedLine, c.expected);
    }
  }
}

TEST(SlotListTest, AMarkerTheExporterWouldHaveCutAtIsRefused) {
  // 16 header bytes, then three slots of 12.
  const Offsets boundaries = {16, 28, 40, 52};
  const std::string base = std::string(16, 'h') + "KOVSaaaaaaaa" + "KOVSbbbbbbbb" + "KOVScccccccc";
  // Overwrites bytes in a copy of base, so the container stays 52 bytes long and no row can be
  // refused for its size.
  const auto with = [&](std::size_t at, const std::string& bytes) {
    return std::string(base).replace(at, bytes.size(), bytes);
  };
  // Offsets in the messages are hex: 32 is 00000020, inside slot 2, which starts at 28, 0000001C.
  // The three bytes at 49 to 51 end the container before a marker is complete, so they are
  // accepted. Writing at 26 covers 26 to 29 and destroys the K and O at 28 and 29, so slot 2 is
  // refused for its missing marker and not slot 1 for a second one.
  const struct {
    const char* what;
    std::string container;
    std::optional<std::uint64_t> refusedLine;
    std::wstring expected;
  } cases[] = {
      {"its own container", base, std::nullopt, L""},
      {"the marker in lower case inside a slot", with(32, "kovs"), std::nullopt, L""},
      {"three bytes of the marker at the very end", with(49, "KOV"), std::nullopt, L""},
      {"inside a slot", with(32, "KOVS"), 2,
       L"slot 2 holds \"KOVS\" at 00000020 as well as at its START 0000001C, so split did not "
       L"write this list for this container"},
      {"a slot's last four bytes", with(24, "KOVS"), 1,
       L"at 00000018 as well as at its START 00000010"},
      {"the container's last four bytes", with(48, "KOVS"), 3,
       L"slot 3 holds \"KOVS\" at 00000030"},
      {"the first of two inside one slot", with(20, "KOVS").replace(24, 4, "KOVS"), 1,
       L"at 00000014 as well"},
      {"in the header", with(4, "KOVS"), 1,
       L"the container holds \"KOVS\" at 00000004, before the first START 00000010, so split did "
       L"not write this list for this container"},
      // The next START then has no marker of its own.
      {"across the boundary of two slots", with(26, "KOVS"), 2, L"no \"KOVS\" at START 0000001C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto view = HeapCopy(c.container);
    const auto error =
        CheckSlotListAgainstContainer(boundaries, view.get(), c.container.size(), kListName);
    if (!c.refusedLine) {
      EXPECT_FALSE(error.has_value()) << ToUtf8(error->message);
    } else {
      ExpectError(error, SlotListErrorKind::Refused, *c.refusedLine, c.expected);
    }
    // Refused exactly when the exporter would have written another list.
    EXPECT_EQ(error.has_value(),
              FindStreamOffsets(view.get(), static_cast<std::uint32_t>(c.container.size())) !=
                  boundaries);
  }
}

TEST(SlotListTest, TheSizesOfAListOfAnotherContainerAreNamedInFull) {
  const Offsets boundaries = {0, 1234567};
  // 4 + 1234564 bytes make 1234568, one more than the list's END 1234567, which is 0x0012D687.
  const std::string container = "KOVS" + std::string(1234564, 's');
  // The temporary copy lives until the end of this statement, long enough for the call.
  const auto error = CheckSlotListAgainstContainer(boundaries, HeapCopy(container).get(),
                                                   container.size(), kListName);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message,
            L"bgmlist.txt line 1: the list ends at 0x0012D687 (1,234,567 bytes) but the "
            L"container is 1,234,568 bytes");
}

// Runs LoadSlotList over real files through a wrapper that can make a call fail, logs the calls
// and knows what is still open. A load ends in one of three ways that must stay apart: a failure
// of the file system, an error in the list's text, or the offsets.
class SlotListFileTest : public ::testing::Test {
 protected:
  SlotListFileTest() : files(PlatformFileSystem()) {}

  ChosenSlotTable Load(const std::string& name) { return LoadSlotList(files, work.Text(name)); }

  // The code is compared as well as the operation, so a failure has to keep the number the system
  // gave. An error or offsets beside the failure would mean that the load went on after it.
  void ExpectFailure(const ChosenSlotTable& load, const wchar_t* operation, const std::string& name,
                     SystemErrorCode code) {
    ASSERT_TRUE(load.failure.has_value());
    EXPECT_EQ(load.failure->operation, operation);
    EXPECT_EQ(load.failure->path, work.Text(name));
    EXPECT_EQ(load.failure->code, code);
    EXPECT_FALSE(load.error.has_value());
    EXPECT_TRUE(load.offsets.empty());
    EXPECT_TRUE(files.Outstanding().empty());
  }

  TempFolder work;
  FaultInjectingFileSystem files;
};

TEST_F(SlotListFileTest, AListIsReadWholeAndReleased) {
  WriteBytes(work.Path() / "bgmlist.txt", AsciiBytes(ListOf(kBoundaries)));
  const ChosenSlotTable load = Load("bgmlist.txt");
  EXPECT_FALSE(load.failure.has_value());
  EXPECT_FALSE(load.error.has_value());
  EXPECT_EQ(load.offsets, kBoundaries);
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(SlotListFileTest, AMissingListIsAFailedOpenWithItsCode) {
  ExpectFailure(Load("bgmlist.txt"), kFileOpenError, "bgmlist.txt", ErrorCodes().fileNotFound);
  ExpectFailure(Load("gone/bgmlist.txt"), kFileOpenError, "gone/bgmlist.txt",
                ErrorCodes().pathNotFound);
}

TEST_F(SlotListFileTest, AListAnotherProgramHoldsIsAFailedOpen) {
  WriteBytes(work.Path() / "bgmlist.txt", AsciiBytes(ListOf(kBoundaries)));
  // Has to be a named variable: it stays alive to the end of the test, past the Load below.
  const auto holder = HoldExclusively(work.Path() / "bgmlist.txt");
  ExpectFailure(Load("bgmlist.txt"), kFileOpenError, "bgmlist.txt", ErrorCodes().sharingViolation);
}

// The list is read, never mapped: a list cut short under the read is a
// failed read with its code.
TEST_F(SlotListFileTest, AFailedReadIsReportedAsSuch) {
  WriteBytes(work.Path() / "bgmlist.txt", AsciiBytes(ListOf(kBoundaries)));
  // The 5 is the code the failing read reports, and it has to reach ExpectFailure's last argument
  // unchanged.
  files.FailCall(Call::ReadAt, 1, 5);
  ExpectFailure(Load("bgmlist.txt"), kFileReadError, "bgmlist.txt", 5);
  const auto& log = files.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "CreateMapping"), 0);
}

TEST_F(SlotListFileTest, AnEmptyListIsAUsageErrorNotAFailedMapping) {
  WriteBytes(work.Path() / "bgmlist.txt", {});
  const ChosenSlotTable load = Load("bgmlist.txt");
  EXPECT_FALSE(load.failure.has_value());
  // LoadSlotList names the list by the path it was given, so the prefix is that path and not
  // kListName.
  ExpectError(load.error, SlotListErrorKind::Usage, 1, L"empty", work.Text("bgmlist.txt"));
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST(SlotListSizesTest, ATablesSizesComeInBothFormats) {
  // The sizes are 9, 6 and 21. The Text form puts two slots on a row with a tab between them; with
  // an odd count the last slot stands alone, with no tab after it.
  const Offsets table = {304, 313, 319, 340};
  EXPECT_EQ(FormatSlotSizes(table, SlotSizeFormat::Lines), L"1 9\n2 6\n3 21\n");
  EXPECT_EQ(FormatSlotSizes(table, SlotSizeFormat::Text),
            L"序列号.文件大小bytes\n1.9   \t2.6\n3.21\n");
}

}  // namespace

// The search reads a slot file a piece at a time: a marker at any place
// around a piece's edge, and one made with the old bytes after the file.
TEST(SlotFileMarkersTest, FindsASecondMarkerWhereverItLies) {
  // 65536 bytes. The places tried below lie on an edge only while this equals the size of the
  // pieces the search reads.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  const auto file = [](std::size_t size, std::size_t at) {
    std::vector<std::byte> bytes(size, std::byte{'r'});
    std::memcpy(bytes.data(), "KOVS", 4);
    // 0 stands for no second marker, because the first one is already there.
    if (at != 0) {
      std::memcpy(bytes.data() + at, "KOVS", 4);
    }
    return bytes;
  };
  // Three bytes are enough to stand for what follows the file: a marker that begins on its last
  // byte needs three more.
  const std::vector<std::byte> none(3, std::byte{'r'});
  // With an edge at 65536, the marker ends right before it, crosses it with one byte and then
  // three bytes beyond, or begins on it; the last place crosses the second edge, two bytes on each
  // side.
  for (const std::size_t at : {kPiece - 4, kPiece - 3, kPiece - 1, kPiece, 2 * kPiece - 2}) {
    SCOPED_TRACE(at);
    const std::vector<std::byte> bytes = file(2 * kPiece + 10, at);
    const SlotFileMarkers found = CheckSlotFileMarkers(bytes.data(), bytes.size(), none.data(), 3);
    EXPECT_EQ(found.finding, SlotFileMarkers::Finding::MarkerInside);
    EXPECT_EQ(found.offset, at);
  }
  const std::vector<std::byte> clean = file(2 * kPiece + 10, 0);
  EXPECT_EQ(CheckSlotFileMarkers(clean.data(), clean.size(), none.data(), 3).finding,
            SlotFileMarkers::Finding::Fine);
  // The K becomes the last byte, at 131081, and the OVS behind the file completes a marker that
  // neither part holds alone.
  std::vector<std::byte> endsWithK = clean;
  endsWithK.back() = std::byte{'K'};
  const std::vector<std::byte> ovs = {std::byte{'O'}, std::byte{'V'}, std::byte{'S'}};
  const SlotFileMarkers across =
      CheckSlotFileMarkers(endsWithK.data(), endsWithK.size(), ovs.data(), 3);
  EXPECT_EQ(across.finding, SlotFileMarkers::Finding::MarkerInside);
  EXPECT_EQ(across.offset, endsWithK.size() - 1);
  // Nothing after the file (it fills its slot): only the file counts.
  EXPECT_EQ(CheckSlotFileMarkers(endsWithK.data(), endsWithK.size(), ovs.data(), 0).finding,
            SlotFileMarkers::Finding::Fine);
}
