#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/LibraryException.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/RecordingMessageOwner.h"
#include "support/TempFolder.h"
#include "support/WindowPathFileSystem.h"
#include "tracksplit/ExportMessageBoxes.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Log = std::vector<std::string>;
using Messages = std::vector<ShownMessage>;

// A 304-byte header and three streams of 9, 6 and 21 bytes.
const std::string kHeader(304, 'h');
const std::string kStreams[] = {"KOVSfirst", "KOVS22", "KOVSthird stream here"};
const std::string kTrackList =
    "1 00000130~00000139 00000009\r\n"
    "2 00000139~0000013F 00000006\r\n"
    "3 0000013F~00000154 00000015\r\n";

std::string ThreeTrackContainer() { return kHeader + kStreams[0] + kStreams[1] + kStreams[2]; }

ShownMessage SystemMessage(const wchar_t* text, SystemErrorCode code) {
  return {text, std::to_wstring(code), MessageIcon::None};
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ExportCommandTest : public ::testing::Test {
 protected:
  ExportCommandTest() : files(WindowPathFileSystem()) {
    fs::create_directories(work.Path() / "out");
    WriteBytes(work.Path() / "BGMLink.g1l", AsciiBytes(ThreeTrackContainer()));
  }

  // Presses the export button with these edit texts.
  void Export(const std::wstring& container, const std::wstring& destination) {
    ExportContainer(files, owner, container, [&] {
      ++folderReads;
      return destination;
    });
  }
  void Export() { Export(work.Text("BGMLink.g1l"), work.Text("out")); }

  fs::path Out(const std::string& name) const { return work.Path() / "out" / name; }

  void ExpectTracksWritten(std::size_t count) const {
    for (std::size_t n = 1; n <= count; ++n) {
      EXPECT_EQ(ReadBytes(Out(std::to_string(n) + ".kvs")), AsciiBytes(kStreams[n - 1]))
          << "track " << n;
    }
  }

  TempFolder work;
  FaultInjectingFileSystem files;
  RecordingMessageOwner owner;
  int folderReads = 0;
};

TEST_F(ExportCommandTest, WritesTheListAndEveryTrackAndReleasesTheContainer) {
  Export();
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), AsciiBytes(kTrackList));
  ExpectTracksWritten(3);
  EXPECT_EQ(FileNames(work.Path() / "out"),
            (std::vector<std::string>{"1.kvs", "2.kvs", "3.kvs", "bgmlist.txt"}));
  EXPECT_TRUE(files.Outstanding().empty());
  const Log& log = files.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Log(log.end() - 3, log.end()),
            (Log{"UnmapView v1", "CloseMapping m1", "CloseFile f1"}));
}

TEST_F(ExportCommandTest, ReadsTheFolderTextOnlyOnceTheViewIsMapped) {
  ExportContainer(files, owner, work.Text("BGMLink.g1l"), [&] {
    EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1"}));
    return work.Text("out");
  });
}

TEST_F(ExportCommandTest, RepeatedExportsAndEitherFolderFormGiveTheSameFiles) {
  Export(work.Text("BGMLink.g1l"), work.Text("out"));
  const Bytes firstList = ReadBytes(Out("bgmlist.txt"));
  Export(work.Text("BGMLink.g1l"), work.Text("out") + FolderSeparator());
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), firstList);
  ExpectTracksWritten(3);
  EXPECT_EQ(FileNames(work.Path() / "out").size(), 4u);
}

TEST_F(ExportCommandTest, AContainerWithoutMarkersLeavesTheFolderAsItWas) {
  WriteBytes(Out("bgmlist.txt"), AsciiBytes("earlier list"));
  WriteBytes(work.Path() / "plain.g1l", AsciiBytes(kHeader + "kovs KOV S"));
  Export(work.Text("plain.g1l"), work.Text("out"));
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), AsciiBytes("earlier list"));
  EXPECT_EQ(FileNames(work.Path() / "out"), (std::vector<std::string>{"bgmlist.txt"}));
}

TEST_F(ExportCommandTest, FewerTracksReplaceTheirNamesAndLeaveHigherOnes) {
  WriteBytes(Out("4.kvs"), AsciiBytes("old four"));
  WriteBytes(Out("2.kvs"), AsciiBytes("old two, longer than the new one"));
  Export();
  ExpectTracksWritten(3);
  EXPECT_EQ(ReadBytes(Out("4.kvs")), AsciiBytes("old four"));
}

TEST_F(ExportCommandTest, TrackSizesAddUpAndTheLastEndIsTheContainerSize) {
  WriteBytes(work.Path() / "edge.g1l", AsciiBytes("KOVSKOVS"));
  Export(work.Text("edge.g1l"), work.Text("out"));
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), AsciiBytes("1 00000000~00000004 00000004\r\n"
                                                      "2 00000004~00000008 00000004\r\n"));
  EXPECT_EQ(ReadBytes(Out("2.kvs")), AsciiBytes("KOVS"));
}

TEST_F(ExportCommandTest, ContainerFailuresAreReportedWithTheirCodes) {
  const auto holder = HoldExclusively(work.Path() / "BGMLink.g1l");
  WriteBytes(work.Path() / "empty.g1l", {});
  const struct {
    const char* name;
    std::wstring container;
    ShownMessage message;
  } cases[] = {
      {"missing", work.Text("missing.g1l"),
       SystemMessage(L"FileOpen Error!", ErrorCodes().fileNotFound)},
      {"empty path", L"", SystemMessage(L"FileOpen Error!", ErrorCodes().pathNotFound)},
      {"held open elsewhere", work.Text("BGMLink.g1l"),
       SystemMessage(L"FileOpen Error!", ErrorCodes().sharingViolation)},
      {"empty", work.Text("empty.g1l"),
       SystemMessage(L"CreateFileMapping Error!", ErrorCodes().emptyFileMapping)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner.shown.clear();
    folderReads = 0;
    Export(c.container, L"");
    EXPECT_EQ(owner.shown, Messages{c.message});
    EXPECT_EQ(folderReads, 0);
    EXPECT_TRUE(files.Outstanding().empty());
  }
  EXPECT_TRUE(FileNames(work.Path() / "out").empty());
}

TEST_F(ExportCommandTest, AMissingOutputFolderFailsTheListAndTrackOne) {
  Export(work.Text("BGMLink.g1l"), work.Text("no-such-folder"));
  const ShownMessage failed = SystemMessage(L"FileCreate Error!", ErrorCodes().pathNotFound);
  EXPECT_EQ(owner.shown, (Messages{failed, failed}));
  EXPECT_FALSE(fs::exists(work.Path() / "no-such-folder"));
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(ExportCommandTest, AnEmptyFolderTextRaisesTheRangeErrorAfterReleasing) {
  EXPECT_THROW(Export(work.Text("BGMLink.g1l"), L""), RangeError);
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_TRUE(files.Outstanding().empty());
  EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1", "UnmapView v1",
                              "CloseMapping m1", "CloseFile f1"}));
  EXPECT_TRUE(FileNames(work.Path() / "out").empty());
}

TEST_F(ExportCommandTest, MappingAndViewFailuresReleaseWhatWasObtained) {
  const struct {
    Call call;
    const wchar_t* text;
    Log log;
  } cases[] = {
      {Call::CreateMapping,
       L"CreateFileMapping Error!",
       {"OpenExisting f1", "CreateMapping failed", "CloseFile f1"}},
      {Call::MapView,
       L"MapViewOfFile Error!",
       {"OpenExisting f1", "CreateMapping m1", "MapView failed", "CloseMapping m1",
        "CloseFile f1"}},
  };
  for (const auto& c : cases) {
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    faulty.FailCall(c.call, 1, 8);
    RecordingMessageOwner messages;
    ExportContainer(faulty, messages, work.Text("BGMLink.g1l"), [] { return L""; });
    EXPECT_EQ(messages.shown, Messages{SystemMessage(c.text, 8)});
    EXPECT_EQ(faulty.Log(), c.log);
  }
  EXPECT_TRUE(FileNames(work.Path() / "out").empty());
}

TEST_F(ExportCommandTest, AListThatCannotBeCreatedOrWrittenStillLetsTheTracksOut) {
  const struct {
    Call call;
    const wchar_t* text;
  } cases[] = {{Call::CreateOutput, L"FileCreate Error!"}, {Call::Write, L"FileWrite Error!"}};
  for (const auto& c : cases) {
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    faulty.FailPath(c.call, L"bgmlist.txt", 112);
    RecordingMessageOwner messages;
    ExportContainer(faulty, messages, work.Text("BGMLink.g1l"), [&] { return work.Text("out"); });
    EXPECT_EQ(messages.shown, Messages{SystemMessage(c.text, 112)});
    ExpectTracksWritten(3);
    // A list that is there names every track: a half-written one is removed.
    EXPECT_FALSE(fs::exists(Out("bgmlist.txt")));
    EXPECT_TRUE(faulty.Outstanding().empty());
  }
}

TEST_F(ExportCommandTest, ATrackThatCannotBeCreatedOrWrittenStopsTheExport) {
  // A track whose write failed is not left behind half written.
  const struct {
    Call call;
    const wchar_t* text;
  } cases[] = {{Call::CreateOutput, L"FileCreate Error!"}, {Call::Write, L"FileWrite Error!"}};
  for (const auto& c : cases) {
    TempFolder out;
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    faulty.FailPath(c.call, L"2.kvs", 112);
    RecordingMessageOwner messages;
    ExportContainer(faulty, messages, work.Text("BGMLink.g1l"), [&] { return out.Text(); });
    EXPECT_EQ(messages.shown, Messages{SystemMessage(c.text, 112)});
    EXPECT_EQ(ReadBytes(out.Path() / "bgmlist.txt"), AsciiBytes(kTrackList));
    EXPECT_EQ(ReadBytes(out.Path() / "1.kvs"), AsciiBytes(kStreams[0]));
    EXPECT_FALSE(fs::exists(out.Path() / "2.kvs"));
    EXPECT_FALSE(fs::exists(out.Path() / "3.kvs"));
    EXPECT_TRUE(faulty.Outstanding().empty());
  }
}

// A close can be where a full disk shows first: such a track is not written.
TEST_F(ExportCommandTest, ATrackWhoseCloseFailsIsNotLeftBehind) {
  TempFolder out;
  FaultInjectingFileSystem faulty(WindowPathFileSystem());
  faulty.FailPath(Call::CloseFile, L"2.kvs", 112);
  RecordingMessageOwner messages;
  ExportContainer(faulty, messages, work.Text("BGMLink.g1l"), [&] { return out.Text(); });
  EXPECT_EQ(messages.shown, Messages{SystemMessage(L"FileWrite Error!", 112)});
  EXPECT_EQ(ReadBytes(out.Path() / "1.kvs"), AsciiBytes(kStreams[0]));
  EXPECT_FALSE(fs::exists(out.Path() / "2.kvs"));
  EXPECT_FALSE(fs::exists(out.Path() / "3.kvs"));
  EXPECT_TRUE(faulty.Outstanding().empty());
}

TEST_F(ExportCommandTest, AReadOnlyContainerExports) {
  const auto immutable = MakeImmutable(work.Path() / "BGMLink.g1l");
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file read-only for root here";
  }
  Export();
  EXPECT_TRUE(owner.shown.empty());
  ExpectTracksWritten(3);
}

TEST_F(ExportCommandTest, AContainerOf4GiBOrMoreIsRefusedBeforeMapping) {
  const fs::path huge = work.Path() / "huge.g1l";
  WriteBytes(huge, AsciiBytes("KOVS"));
  fs::resize_file(huge, 0x100000000ull + 16);  // sparse: costs no disk space
  Export(work.Text("huge.g1l"), work.Text("out"));
  EXPECT_EQ(owner.shown,
            (Messages{{kContainerTooLargeText, kContainerTooLargeTitle, MessageIcon::None}}));
  EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CloseFile f1"}));
  EXPECT_EQ(folderReads, 0);
  EXPECT_TRUE(FileNames(work.Path() / "out").empty());
}

TEST_F(ExportCommandTest, PathsWithChineseFolderNamesWork) {
  fs::create_directories(work.Path() / u8"游戏" / u8"音乐");
  fs::create_directories(work.Path() / u8"导出");
  fs::copy_file(work.Path() / "BGMLink.g1l", work.Path() / u8"游戏" / u8"音乐" / "BGMLink.g1l");
  Export(work.Text(fs::path(u8"游戏") / u8"音乐" / "BGMLink.g1l"), work.Text(u8"导出"));
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(ReadBytes(work.Path() / u8"导出" / "bgmlist.txt"), AsciiBytes(kTrackList));
  EXPECT_EQ(ReadBytes(work.Path() / u8"导出" / "3.kvs"), AsciiBytes(kStreams[2]));
}

}  // namespace
