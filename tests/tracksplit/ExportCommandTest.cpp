/*
 * Runs the track export on real files in a temporary folder and checks what it leaves behind. A
 * fixture writes a three-stream container, then runs the export through a file system that logs
 * its calls and can be told to fail one of them. The outcome is compared from several sides: the
 * message boxes shown, the events told, the record returned, the bytes on disk and the handles
 * still outstanding. Message boxes, the count of folder reads and the call log pile up over a
 * test, so tests that loop over cases clear them, take a new file system or remember where the log
 * stood.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/FolderPath.h"
#include "common/LibraryException.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/MappingFailureCases.h"
#include "support/PlatformTestSupport.h"
#include "support/RecordingMessageOwner.h"
#include "support/TempFolder.h"
#include "support/WindowPathFileSystem.h"
#include "tracksplit/ExportCommand.h"
#include "tracksplit/ExportMessageBoxes.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Log = std::vector<std::string>;
using Messages = std::vector<ShownMessage>;
using Events = std::vector<std::string>;

// A 304-byte header and three streams of 9, 6 and 21 bytes.
const std::string kHeader(304, 'h');
const std::string kStreams[] = {"KOVSfirst", "KOVS22", "KOVSthird stream here"};
// The offsets are running sums in hex: 304 is 0x130, plus 9 is 0x139, plus 6 is 0x13F, plus 21 is
// 0x154. An end is exclusive, so it is also the start of the next track.
const std::string kTrackList =
    "1 00000130~00000139 00000009\r\n"
    "2 00000139~0000013F 00000006\r\n"
    "3 0000013F~00000154 00000015\r\n";

std::string ThreeTrackContainer() { return kHeader + kStreams[0] + kStreams[1] + kStreams[2]; }

// An event as a line, so that a difference reads plainly.
std::string Describe(const ExportEvent& event) {
  // One overload for each kind of event, chosen by std::visit. A kind added to ExportEvent without
  // a matching overload here stops the test from compiling.
  struct {
    std::string operator()(const SystemCallFailure& failure) const {
      return ToUtf8(failure.operation + L" " + failure.path + L" " + std::to_wstring(failure.code));
    }
    std::string operator()(const ContainerTooLarge& refusal) const {
      return "too large " + ToUtf8(refusal.path) + " " + std::to_string(refusal.size);
    }
    std::string operator()(const TrackListWritten& list) const {
      return "list " + ToUtf8(list.path) + " " + std::to_string(list.tracks);
    }
    std::string operator()(const TrackRecord& track) const {
      return "track " + std::to_string(track.track) + " " + std::to_string(track.start) + ".." +
             std::to_string(track.end) + " " + ToUtf8(track.path);
    }
    std::string operator()(const TrackNotWritten& track) const {
      return "not written " + std::to_string(track.track) + " " + ToUtf8(track.path) +
             (track.removed ? " removed" : " left");
    }
  } describe;
  return std::visit(describe, event);
}

// Sorted because a directory iterator gives its entries in no specified order, and the callers
// compare whole lists.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own folder, an empty
// log and zeroed counters. Loops inside one test share all of these.
class ExportCommandTest : public ::testing::Test {
 protected:
  // Leaves an empty "out" folder beside the container. The tests that expect nothing to be written
  // rely on it being empty at the start.
  ExportCommandTest() : files(WindowPathFileSystem()) {
    fs::create_directories(work.Path() / "out");
    WriteBytes(work.Path() / "BGMLink.g1l", AsciiBytes(ThreeTrackContainer()));
  }

  // The export as the button runs it, with the window's boxes; every event
  // is kept in events as well.
  ExportRecord Export(FileSystem& fileSystem, const std::wstring& container,
                      const std::wstring& destination) {
    // Only the events are reset for each run. The owner's boxes and folderReads keep growing, so a
    // test that runs several exports has to clear them itself.
    events.clear();
    const ExportMessageBoxes boxes(owner);
    // The event is recorded before the box is raised for it. The folder text comes from a callback
    // that counts its calls, so a test can tell that an export stopped before asking for the
    // folder; the tests that pass an empty destination stop that early.
    return RunExport(
        fileSystem,
        [&](const ExportEvent& event) {
          events.push_back(Describe(event));
          boxes(event);
        },
        container,
        [&] {
          ++folderReads;
          return EnsureTrailingSeparator(destination);
        });
  }
  ExportRecord Export(const std::wstring& container, const std::wstring& destination) {
    return Export(files, container, destination);
  }
  ExportRecord Export() { return Export(work.Text("BGMLink.g1l"), work.Text("out")); }

  fs::path Out(const std::string& name) const { return work.Path() / "out" / name; }
  // An empty name gives the folder itself with a trailing separator, because appending an empty
  // path adds one. Written needs that form, since it joins folder and file name without a
  // separator.
  std::string OutText(const std::string& name) const { return ToUtf8(WindowText(Out(name))); }
  // What the export tells of the list and of each track it writes whole.
  Events Written(const std::string& folder, std::size_t tracks) const {
    // The same boundaries as in kTrackList, in decimal: the header ends at 304, then 304 + 9 =
    // 313, 313 + 6 = 319 and 319 + 21 = 340. There are three ranges, so tracks must not exceed 3.
    static const char* const kRanges[] = {"304..313", "313..319", "319..340"};
    // The list is told first and counts 3 tracks whatever the argument is, because it is written
    // before the tracks and names all that were found, even if a later one fails.
    Events told = {"list " + folder + "bgmlist.txt 3"};
    for (std::size_t n = 1; n <= tracks; ++n) {
      told.push_back("track " + std::to_string(n) + " " + kRanges[n - 1] + " " + folder +
                     std::to_string(n) + ".kvs");
    }
    return told;
  }

  // Compares whole files, so a track that is too long fails as well as one that is too short. The
  // count must not exceed the three streams.
  void ExpectTracksWritten(std::size_t count) const {
    for (std::size_t n = 1; n <= count; ++n) {
      EXPECT_EQ(ReadBytes(Out(std::to_string(n) + ".kvs")), AsciiBytes(kStreams[n - 1]))
          << "track " << n;
    }
  }

  TempFolder work;
  FaultInjectingFileSystem files;
  RecordingMessageOwner owner;
  Events events;
  int folderReads = 0;
};

TEST_F(ExportCommandTest, WritesTheListAndEveryTrackAndReleasesTheContainer) {
  const ExportRecord record = Export();
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(events, Written(OutText(""), 3));
  EXPECT_TRUE(record.Complete());
  EXPECT_EQ(record.tracks.size(), 3u);
  // 9 + 6 + 21 = 36: the streams alone, without the 304 header bytes or the list.
  EXPECT_EQ(record.BytesWritten(), 36u);
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), AsciiBytes(kTrackList));
  ExpectTracksWritten(3);
  EXPECT_EQ(FileNames(work.Path() / "out"),
            (std::vector<std::string>{"1.kvs", "2.kvs", "3.kvs", "bgmlist.txt"}));
  EXPECT_TRUE(files.Outstanding().empty());
  const Log& log = files.Log();
  // Taking the last three entries needs at least three, so a shorter log has to end the test here.
  // They show the release running backwards: view, then mapping, then file.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Log(log.end() - 3, log.end()),
            (Log{"UnmapView v1", "CloseMapping m1", "CloseFile f1"}));
}

TEST_F(ExportCommandTest, ReadsTheFolderTextOnlyOnceTheViewIsMapped) {
  // The check sits inside the callback, so it sees the log as it stands when the folder is asked
  // for: the container is mapped and no output has been created yet.
  ExportContainer(files, owner, work.Text("BGMLink.g1l"), [&] {
    EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1"}));
    return work.Text("out");
  });
}

// The button itself, given the folder without and with its separator.
TEST_F(ExportCommandTest, RepeatedExportsAndEitherFolderFormGiveTheSameFiles) {
  ExportContainer(files, owner, work.Text("BGMLink.g1l"), [&] { return work.Text("out"); });
  const Bytes firstList = ReadBytes(Out("bgmlist.txt"));
  ExportContainer(files, owner, work.Text("BGMLink.g1l"),
                  [&] { return work.Text("out") + FolderSeparator(); });
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), firstList);
  ExpectTracksWritten(3);
  EXPECT_EQ(FileNames(work.Path() / "out").size(), 4u);
}

TEST_F(ExportCommandTest, AContainerWithoutMarkersLeavesTheFolderAsItWas) {
  WriteBytes(Out("bgmlist.txt"), AsciiBytes("earlier list"));
  // Has the marker's letters in lower case and split by a space, but never the four bytes in a
  // row. With no track found no list is written either, so the earlier one must survive.
  WriteBytes(work.Path() / "plain.g1l", AsciiBytes(kHeader + "kovs KOV S"));
  const ExportRecord record = Export(work.Text("plain.g1l"), work.Text("out"));
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_TRUE(events.empty());
  // Reading the container succeeded, yet the export is not complete, since no track was found.
  EXPECT_TRUE(record.containerRead);
  EXPECT_EQ(record.tracksFound, 0u);
  EXPECT_FALSE(record.Complete());
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), AsciiBytes("earlier list"));
  EXPECT_EQ(FileNames(work.Path() / "out"), (std::vector<std::string>{"bgmlist.txt"}));
}

TEST_F(ExportCommandTest, FewerTracksReplaceTheirNamesAndLeaveHigherOnes) {
  WriteBytes(Out("4.kvs"), AsciiBytes("old four"));
  // Longer than the 6 bytes that replace it, so an overwrite that did not truncate the file would
  // leave a tail and fail the comparison.
  WriteBytes(Out("2.kvs"), AsciiBytes("old two, longer than the new one"));
  Export();
  ExpectTracksWritten(3);
  EXPECT_EQ(ReadBytes(Out("4.kvs")), AsciiBytes("old four"));
}

TEST_F(ExportCommandTest, TrackSizesAddUpAndTheLastEndIsTheContainerSize) {
  // Two bare markers and no header: they lie at 0 and 4, so the tracks are 0 to 4 and 4 to 8, and
  // the last end is the file size of 8.
  WriteBytes(work.Path() / "edge.g1l", AsciiBytes("KOVSKOVS"));
  Export(work.Text("edge.g1l"), work.Text("out"));
  EXPECT_EQ(ReadBytes(Out("bgmlist.txt")), AsciiBytes("1 00000000~00000004 00000004\r\n"
                                                      "2 00000004~00000008 00000004\r\n"));
  EXPECT_EQ(ReadBytes(Out("2.kvs")), AsciiBytes("KOVS"));
}

TEST_F(ExportCommandTest, ContainerFailuresAreReportedWithTheirCodes) {
  // Has to stay in scope until the loop is done, because the "held open elsewhere" case depends on
  // the container being held.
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
    const ExportRecord record = Export(c.container, L"");
    EXPECT_EQ(owner.shown, Messages{c.message});
    // Describe joins operation, path and code with spaces, and the box carries the same operation
    // as its text and the code as its title. For the empty path this leaves two spaces in a row.
    EXPECT_EQ(events, (Events{ToUtf8(c.message.text + L" " + c.container + L" ") +
                              ToUtf8(c.message.title)}));
    EXPECT_FALSE(record.containerRead);
    EXPECT_EQ(folderReads, 0);
    // The empty file fails only after it was opened, so here its file handle must have been closed
    // again.
    EXPECT_TRUE(files.Outstanding().empty());
  }
  EXPECT_TRUE(FileNames(work.Path() / "out").empty());
}

TEST_F(ExportCommandTest, AMissingOutputFolderFailsTheListAndTrackOne) {
  const ExportRecord record = Export(work.Text("BGMLink.g1l"), work.Text("no-such-folder"));
  const ShownMessage failed = SystemMessage(L"FileCreate Error!", ErrorCodes().pathNotFound);
  // Two failures, not four: a failed list does not stop the export, but the first failed track
  // does, so tracks 2 and 3 are never tried.
  EXPECT_EQ(owner.shown, (Messages{failed, failed}));
  const std::string folder = ToUtf8(EnsureTrailingSeparator(work.Text("no-such-folder")));
  const std::string code = std::to_string(ErrorCodes().pathNotFound);
  EXPECT_EQ(events, (Events{"FileCreate Error! " + folder + "bgmlist.txt " + code,
                            "FileCreate Error! " + folder + "1.kvs " + code}));
  EXPECT_EQ(record.failures.size(), 2u);
  EXPECT_TRUE(record.tracks.empty());
  EXPECT_FALSE(fs::exists(work.Path() / "no-such-folder"));
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(ExportCommandTest, AnEmptyFolderTextRaisesTheRangeErrorAfterReleasing) {
  // The folder text is asked for while the container is mapped, so the exception passes through
  // code that holds a view, a mapping and a file. The log below shows all three released in
  // reverse order.
  EXPECT_THROW(ExportContainer(files, owner, work.Text("BGMLink.g1l"), [] { return L""; }),
               RangeError);
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_TRUE(files.Outstanding().empty());
  EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1", "UnmapView v1",
                              "CloseMapping m1", "CloseFile f1"}));
  EXPECT_TRUE(FileNames(work.Path() / "out").empty());
}

TEST_F(ExportCommandTest, MappingAndViewFailuresReleaseWhatWasObtained) {
  for (const MappingFailureCase& c : ContainerMappingFailures()) {
    // A new file system for each case, so that the count of calls and the handle numbers in the
    // expected log start again from 1.
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    faulty.FailCall(c.call, 1, 8);
    owner.shown.clear();
    Export(faulty, work.Text("BGMLink.g1l"), L"");
    EXPECT_EQ(owner.shown, Messages{SystemMessage(c.text, 8)});
    EXPECT_EQ(events, Events{ToUtf8(c.text + (L" " + work.Text("BGMLink.g1l")) + L" 8")});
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
    // Bound to the list's name, so the same kind of call still succeeds for the tracks. The code
    // 112 only has to come back unchanged in the box and the event.
    faulty.FailPath(c.call, L"bgmlist.txt", 112);
    owner.shown.clear();
    const ExportRecord record = Export(faulty, work.Text("BGMLink.g1l"), work.Text("out"));
    EXPECT_EQ(owner.shown, Messages{SystemMessage(c.text, 112)});
    Events told = Written(OutText(""), 3);
    // Only the first event differs from a full export: the failure stands where the list would
    // have been told, and the three tracks follow as usual.
    told[0] = ToUtf8(c.text) + " " + OutText("bgmlist.txt") + " 112";
    EXPECT_EQ(events, told);
    // All three tracks are written, but without its list the export does not count as complete.
    EXPECT_FALSE(record.list);
    EXPECT_EQ(record.tracks.size(), 3u);
    EXPECT_FALSE(record.Complete());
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
    const char* notWritten;  // what follows the failure, if anything
  } cases[] = {{Call::CreateOutput, L"FileCreate Error!", nullptr},
               {Call::Write, L"FileWrite Error!", "not written 2 "}};
  for (const auto& c : cases) {
    // A new output folder for each case, so that files from the case before cannot pass for files
    // of this one.
    TempFolder out;
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    faulty.FailPath(c.call, L"2.kvs", 112);
    owner.shown.clear();
    const ExportRecord record = Export(faulty, work.Text("BGMLink.g1l"), out.Text());
    EXPECT_EQ(owner.shown, Messages{SystemMessage(c.text, 112)});
    const std::string folder = ToUtf8(EnsureTrailingSeparator(out.Text()));
    Events told = Written(folder, 1);
    told.push_back(ToUtf8(c.text) + " " + folder + "2.kvs 112");
    // A track that could not be created left no file to remove, so only a failed write is followed
    // by a "not written" event and sets record.notWritten.
    if (c.notWritten != nullptr) {
      told.push_back(c.notWritten + folder + "2.kvs removed");
    }
    EXPECT_EQ(events, told);
    EXPECT_EQ(record.notWritten.has_value(), c.notWritten != nullptr);
    EXPECT_EQ(record.tracks.size(), 1u);
    // The count comes from the scan, not from the writing, so it stays 3 although one track was
    // written. The list was finished before track 2 failed and still names all three.
    EXPECT_EQ(record.tracksFound, 3u);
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
  // The bytes of track 2 are written without error and only its close fails. That is reported as a
  // write failure, and the file is removed as after a failed write.
  faulty.FailPath(Call::CloseFile, L"2.kvs", 112);
  const ExportRecord record = Export(faulty, work.Text("BGMLink.g1l"), out.Text());
  EXPECT_EQ(owner.shown, Messages{SystemMessage(L"FileWrite Error!", 112)});
  const std::string folder = ToUtf8(EnsureTrailingSeparator(out.Text()));
  Events told = Written(folder, 1);
  told.push_back("FileWrite Error! " + folder + "2.kvs 112");
  told.push_back("not written 2 " + folder + "2.kvs removed");
  EXPECT_EQ(events, told);
  ASSERT_TRUE(record.notWritten);
  EXPECT_TRUE(record.notWritten->removed);
  EXPECT_EQ(ReadBytes(out.Path() / "1.kvs"), AsciiBytes(kStreams[0]));
  EXPECT_FALSE(fs::exists(out.Path() / "2.kvs"));
  EXPECT_FALSE(fs::exists(out.Path() / "3.kvs"));
  EXPECT_TRUE(faulty.Outstanding().empty());
}

TEST_F(ExportCommandTest, AReadOnlyContainerExports) {
  const auto immutable = MakeImmutable(work.Path() / "BGMLink.g1l");
  // Without the protection this would be an ordinary export and show nothing about read-only
  // files, so the test is skipped instead of passing.
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file read-only for root here";
  }
  Export();
  EXPECT_TRUE(owner.shown.empty());
  ExpectTracksWritten(3);
}

TEST_F(ExportCommandTest, AContainerOf4GiBOrMoreIsRefusedBeforeMapping) {
  const fs::path huge = work.Path() / "huge.g1l";
  // Exactly 4 GiB is one byte past what 32-bit offsets can end at.
  for (const std::uint64_t size : {0x100000000ull, 0x100000000ull + 16}) {
    SCOPED_TRACE(size);
    owner.shown.clear();
    events.clear();
    // The fixture's log runs on through both sizes, so its length before the export marks where
    // this round's calls begin.
    const std::size_t logged = files.Log().size();
    WriteBytes(huge, AsciiBytes("KOVS"));
    fs::resize_file(huge, size);  // sparse: costs no disk space
    const ExportRecord record = Export(work.Text("huge.g1l"), work.Text("out"));
    EXPECT_EQ(owner.shown,
              (Messages{{kContainerTooLargeText, kContainerTooLargeTitle, MessageIcon::None}}));
    EXPECT_EQ(events,
              Events{"too large " + ToUtf8(work.Text("huge.g1l")) + " " + std::to_string(size)});
    ASSERT_TRUE(record.refusal);
    EXPECT_EQ(record.refusal->size, size);
    // Opened and closed, nothing more.
    const std::string handle = "f" + std::to_string(size == 0x100000000ull ? 1 : 2);
    // File handles are numbered across both rounds, f1 and then f2. No CreateMapping entry may
    // appear, as the size is checked on the open file before it is mapped.
    EXPECT_EQ(Log(files.Log().begin() + static_cast<std::ptrdiff_t>(logged), files.Log().end()),
              (Log{"OpenExisting " + handle, "CloseFile " + handle}));
    EXPECT_EQ(folderReads, 0);
    EXPECT_TRUE(FileNames(work.Path() / "out").empty());
  }
}

TEST_F(ExportCommandTest, PathsWithChineseFolderNamesWork) {
  // Non-ASCII names stand in the container's path and in the destination, so both opening the
  // input and creating the outputs are covered.
  fs::create_directories(work.Path() / u8"游戏" / u8"音乐");
  fs::create_directories(work.Path() / u8"导出");
  fs::copy_file(work.Path() / "BGMLink.g1l", work.Path() / u8"游戏" / u8"音乐" / "BGMLink.g1l");
  Export(work.Text(fs::path(u8"游戏") / u8"音乐" / "BGMLink.g1l"), work.Text(u8"导出"));
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(ReadBytes(work.Path() / u8"导出" / "bgmlist.txt"), AsciiBytes(kTrackList));
  EXPECT_EQ(ReadBytes(work.Path() / u8"导出" / "3.kvs"), AsciiBytes(kStreams[2]));
}

}  // namespace
