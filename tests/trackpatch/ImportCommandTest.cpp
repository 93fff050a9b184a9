/*
 * Runs the import on a copy of the reference container and checks the container's bytes, the
 * messages shown and the order of the system calls. The calls follow one path: the container is
 * opened, checked for size, mapped and viewed, and only then is the folder text asked for through
 * a callback. Each slot's file is then opened, mapped, copied and released before the next, and at
 * the end the view is flushed and the container released. Tests that inject a fault use a file
 * system and message owner of their own, so their logs start empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/LibraryException.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/MappingFailureCases.h"
#include "support/PlatformTestSupport.h"
#include "support/RecordingMessageOwner.h"
#include "support/ReferenceContainer.h"
#include "support/ReferenceContainerSuite.h"
#include "support/SlotFiles.h"
#include "support/TempFolder.h"
#include "support/WindowPathFileSystem.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "trackpatch/ImportMessageBoxes.h"
#include "tracksplit/ExportMessageBoxes.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Log = std::vector<std::string>;
using Messages = std::vector<ShownMessage>;

const ShownMessage kSizeRefused{kSizeCheckFailedText, kSizeCheckFailedTitle, MessageIcon::None};

// The log of an import that opens stream files only for the given slots and
// copies each of them.
Log ImportLog(const std::vector<std::uint32_t>& importedSlots) {
  // Files, mappings and views are numbered as they are obtained, and the container takes number 1.
  Log log{"OpenExisting f1", "CreateMapping m1", "MapView v1"};
  int serial = 1;
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    if (std::find(importedSlots.begin(), importedSlots.end(), slot) == importedSlots.end()) {
      // A failed open uses up no number. With only slot 55 given, the slots before it fail and its
      // file is still f2.
      log.push_back("OpenExisting failed");
      continue;
    }
    const std::string n = std::to_string(++serial);
    for (const char* step : {"OpenExisting f", "CreateMapping m", "MapView v", "UnmapView v",
                             "CloseMapping m", "CloseFile f"}) {
      log.push_back(step + n);
    }
  }
  for (const char* step : {"FlushView", "UnmapView v1", "CloseMapping m1", "CloseFile f1"}) {
    log.push_back(step);
  }
  return log;
}

class ImportCommandTest : public ReferenceContainerSuite {
 protected:
  ImportCommandTest() : files(WindowPathFileSystem()) {}

  void PutStream(std::uint32_t slot, const Bytes& bytes) {
    WriteSlotFile(streams.Path(), slot, bytes);
  }

  // Presses the import button with these edit texts.
  void Import(const std::wstring& container, const std::wstring& folder) {
    // Set before the import, so that it holds even when the import throws.
    touched = true;
    // The folder text is passed as a callback, so the tests can tell whether and when the import
    // asks for it.
    ImportContainer(files, owner, container, [&] {
      ++folderReads;
      return folder;
    });
  }
  void Import() { Import(WindowText(ContainerPath()), streams.Text()); }

  TempFolder streams;
  FaultInjectingFileSystem files;
  RecordingMessageOwner owner;
  int folderReads = 0;
};

// The bytes of the slot past the end of the stream must keep their old values; the import does not
// clear them.
TEST_F(ImportCommandTest, AShortStreamChangesOnlyTheStartOfItsSlot) {
  const Bytes stream = ReplacementStream(SlotSize(55) / 3);
  PutStream(55, stream);
  Import();
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(55, stream)}), "");
  EXPECT_EQ(files.Log(), ImportLog({55}));
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(ImportCommandTest, AStreamFitsUpToExactlyTheSlotSize) {
  const struct {
    const char* name;
    std::uint32_t size;
    bool replaced;
  } cases[] = {
      {"exactly the slot size", SlotSize(1), true},
      {"one byte larger", SlotSize(1) + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case changes slot 1, so the container is written afresh; otherwise the refused
    // stream would be compared with an already patched file.
    WriteReferenceContainer(ContainerPath());
    owner.shown.clear();
    const Bytes stream = ReplacementStream(c.size, 3);
    PutStream(1, stream);
    Import();
    // A stream that is too large is passed over without a message.
    EXPECT_TRUE(owner.shown.empty());
    const std::vector<Patch> expected =
        c.replaced ? std::vector<Patch>{AtSlot(1, stream)} : std::vector<Patch>{};
    EXPECT_EQ(DifferenceFromReference(ContainerPath(), expected), "");
  }
}

TEST_F(ImportCommandTest, EveryFittingStreamGoesToItsOwnSlotAndOthersAreIgnored) {
  const Bytes first = ReplacementStream(1000, 1);
  const Bytes last = ReplacementStream(SlotSize(70), 2);
  const Bytes twelve = ReplacementStream(12, 5);
  PutStream(1, first);
  PutStream(12, twelve);
  PutStream(70, last);
  // Near misses of the expected name: a leading zero, a further or absent extension, numbers
  // outside 1 to 70, a sign and a space. None may reach a slot.
  for (const char* name : {"055.kvs", "55.kvs.bak", "55", "0.kvs", "71.kvs", "+2.kvs", " 3.kvs"}) {
    WriteBytes(streams.Path() / name, ReplacementStream(10, 9));
  }
  // Without the trailing separator the folder gives the same file names.
  Import(WindowText(ContainerPath()), streams.Text() + FolderSeparator());
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(ContainerPath(),
                                    {AtSlot(1, first), AtSlot(12, twelve), AtSlot(70, last)}),
            "");
  EXPECT_EQ(files.Log(), ImportLog({1, 12, 70}));
}

TEST_F(ImportCommandTest, AnEmptyOrUnrelatedFolderLeavesTheContainerAsItWas) {
  Import();
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  // Even with nothing copied, the container is mapped, flushed and released as usual.
  EXPECT_EQ(files.Log(), ImportLog({}));
}

TEST_F(ImportCommandTest, ImportingTwiceGivesWhatImportingOnceGives) {
  const Bytes stream = ReplacementStream(SlotSize(20) - 17, 4);
  PutStream(20, stream);
  Import();
  Import();
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(20, stream)}), "");
}

TEST_F(ImportCommandTest, ReadsTheFolderTextOnlyOnceTheContainerIsMapped) {
  touched = true;
  ImportContainer(files, owner, WindowText(ContainerPath()), [&] {
    // Checked inside the callback, so the log shows just the calls made before the folder was
    // asked for.
    EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1"}));
    return streams.Text();
  });
  EXPECT_TRUE(owner.shown.empty());
}

TEST_F(ImportCommandTest, AnEmptyStreamIsReportedAndLaterSlotsAreStillImported) {
  const Bytes eight = ReplacementStream(300, 6);
  // An empty file opens but cannot be mapped, so this slot fails one step later than a missing
  // file, and with a message.
  PutStream(7, {});
  PutStream(8, eight);
  Import();
  EXPECT_EQ(owner.shown,
            Messages{SystemMessage(L"CreateFileMapping Error!", ErrorCodes().emptyFileMapping)});
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(8, eight)}), "");
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(ImportCommandTest, AStreamOf4GiBOrMoreNeverFits) {
  // Cut to 32 bits its size would be 10 bytes, well within slot 2.
  const fs::path huge = streams.Path() / "2.kvs";
  WriteBytes(huge, ReplacementStream(10));
  // Growing the file keeps its first 10 bytes, so an import that cut the size would show up as a
  // change in slot 2.
  fs::resize_file(huge, 0x100000000ull + 10);
  Import();
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

TEST_F(ImportCommandTest, StreamMappingAndViewFailuresSkipOnlyThatSlot) {
  const struct {
    Call call;
    const wchar_t* text;
    Log released;
  } cases[] = {
      {Call::CreateMapping, L"CreateFileMapping Error!", {"CreateMapping failed", "CloseFile f2"}},
      {Call::MapView,
       L"MapViewOfFile Error!",
       {"CreateMapping m2", "MapView failed", "CloseMapping m2", "CloseFile f2"}},
  };
  const Bytes three = ReplacementStream(40, 7);
  const Bytes five = ReplacementStream(50, 8);
  PutStream(3, three);
  PutStream(5, five);
  for (const auto& c : cases) {
    // The previous case has already copied stream 5 into the container, so each case starts from a
    // fresh one.
    WriteReferenceContainer(ContainerPath());
    touched = true;
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    // Failing by path leaves the container's own mapping and the one for slot 5 working.
    faulty.FailPath(c.call, L"3.kvs", 8);
    RecordingMessageOwner messages;
    ImportContainer(faulty, messages, WindowText(ContainerPath()), [&] { return streams.Text(); });
    EXPECT_EQ(messages.shown, Messages{SystemMessage(c.text, 8)});
    EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(5, five)}), "");
    const Log& log = faulty.Log();
    // Slots 1 and 2 have no file, so slot 3 is the first to open after the container and gets f2.
    const auto opened = std::find(log.begin(), log.end(), "OpenExisting f2");
    ASSERT_NE(opened, log.end());
    // What follows the open must undo just what was obtained: a failed mapping leaves only the
    // file to close, a failed view the mapping and then the file.
    EXPECT_EQ(Log(opened + 1, opened + 1 + static_cast<std::ptrdiff_t>(c.released.size())),
              c.released);
    EXPECT_TRUE(faulty.Outstanding().empty());
  }
}

TEST_F(ImportCommandTest, ContainerMappingAndViewFailuresLeaveItUnchanged) {
  // A stream that fits lies ready, so an import that went on after the failure would change the
  // container.
  PutStream(4, ReplacementStream(64));
  for (const MappingFailureCase& c : ContainerMappingFailures()) {
    FaultInjectingFileSystem faulty(WindowPathFileSystem());
    faulty.FailCall(c.call, 1, 8);
    RecordingMessageOwner messages;
    int reads = 0;
    ImportContainer(faulty, messages, WindowText(ContainerPath()), [&] {
      ++reads;
      return streams.Text();
    });
    EXPECT_EQ(messages.shown, Messages{SystemMessage(c.text, 8)});
    EXPECT_EQ(faulty.Log(), c.log);
    // The folder is not asked for when the container itself cannot be mapped or viewed.
    EXPECT_EQ(reads, 0);
  }
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

TEST_F(ImportCommandTest, AFailedFlushIsReportedAndTheContainerIsStillReleased) {
  PutStream(9, ReplacementStream(99));
  touched = true;
  FaultInjectingFileSystem faulty(WindowPathFileSystem());
  faulty.FailCall(Call::FlushView, 1, 112);
  RecordingMessageOwner messages;
  ImportContainer(faulty, messages, WindowText(ContainerPath()), [&] { return streams.Text(); });
  EXPECT_EQ(messages.shown, Messages{SystemMessage(L"FlushViewOfFile Error!", 112)});
  const Log& log = faulty.Log();
  // Guards the step back of four entries from the end of the log.
  ASSERT_GE(log.size(), 4u);
  // The failed flush must not cut the release short: view, mapping and file still go in that
  // order.
  EXPECT_EQ(Log(log.end() - 4, log.end()),
            (Log{"FlushView failed", "UnmapView v1", "CloseMapping m1", "CloseFile f1"}));
  EXPECT_TRUE(faulty.Outstanding().empty());
}

TEST_F(ImportCommandTest, AnEmptyFolderTextRaisesTheRangeErrorAfterReleasing) {
  PutStream(1, ReplacementStream(10));
  touched = true;
  EXPECT_THROW(Import(WindowText(ContainerPath()), L""), RangeError);
  EXPECT_TRUE(owner.shown.empty());
  // The error leaves after the container is viewed, yet view, mapping and file are released on the
  // way out. No flush appears, as nothing was copied.
  EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1", "UnmapView v1",
                              "CloseMapping m1", "CloseFile f1"}));
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

TEST_F(ImportCommandTest, WrongSizesAreRefusedBeforeAnythingIsMapped) {
  const struct {
    const char* name;
    std::uint64_t size;
  } cases[] = {
      {"one byte short", ExpectedContainerSize - 1},
      {"one byte over", ExpectedContainerSize + 1},
      {"empty", 0},
      // Cut to 32 bits this size would pass.
      {"4 GiB over", 0x100000000ull + ExpectedContainerSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = streams.Path() / "sized.g1l";
    WriteBytes(path, {});
    fs::resize_file(path, c.size);  // sparse: costs no disk space
    FaultInjectingFileSystem sizing(WindowPathFileSystem());
    RecordingMessageOwner messages;
    int reads = 0;
    // An empty folder text shows that the folder is never looked at.
    ImportContainer(sizing, messages, WindowText(path), [&] {
      ++reads;
      return std::wstring();
    });
    EXPECT_EQ(messages.shown, Messages{kSizeRefused});
    // The size is checked between opening and mapping, so a refused file is only opened and closed
    // again.
    EXPECT_EQ(sizing.Log(), (Log{"OpenExisting f1", "CloseFile f1"}));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(fs::file_size(path), c.size);
  }
}

TEST_F(ImportCommandTest, AContainerThatCannotBeOpenedIsTheOnlyThingReported) {
  const fs::path readOnlyPath = streams.Path() / "readonly.g1l";
  fs::copy_file(ContainerPath(), readOnlyPath);
  const auto immutable = MakeImmutable(readOnlyPath);
  // The code of the open itself, whatever this system calls it.
  SystemErrorCode readOnlyCode = 0;
  if (immutable) {
    NativeHandle file = 0;
    // Opens with the access profile for patching, since a read-only file would refuse that but
    // could still be opened for reading.
    const SystemCallResult probe = PlatformFileSystem().OpenExisting(
        WindowText(readOnlyPath), AccessProfile::PatchInPlace, file);
    ASSERT_TRUE(probe.Failed());
    readOnlyCode = probe.ErrorCode();
  }
  // Taken after the copy above, which has to read the container, and kept to the end of the test
  // so that the import meets a file in use.
  const auto holder = HoldExclusively(ContainerPath());
  struct Case {
    std::string name;
    std::wstring container;
    ShownMessage message;
  };
  std::vector<Case> cases = {
      {"missing", streams.Text("missing.g1l"),
       SystemMessage(L"FileOpen Error!", ErrorCodes().fileNotFound)},
      {"empty path", L"", SystemMessage(L"FileOpen Error!", ErrorCodes().pathNotFound)},
      {"held open elsewhere", WindowText(ContainerPath()),
       SystemMessage(L"FileOpen Error!", ErrorCodes().sharingViolation)},
  };
  if (immutable) {
    cases.push_back(
        {"read-only", WindowText(readOnlyPath), SystemMessage(L"FileOpen Error!", readOnlyCode)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner.shown.clear();
    folderReads = 0;
    PutStream(1, ReplacementStream(10));
    // With an empty folder text the import would throw if it got as far as reading the folder, so
    // this also shows that it stops at the open.
    Import(c.container, L"");
    EXPECT_EQ(owner.shown, Messages{c.message});
    EXPECT_EQ(folderReads, 0);
    EXPECT_TRUE(files.Outstanding().empty());
  }
  // The copy is compared because the container itself is still held exclusively here.
  EXPECT_EQ(DifferenceFromReference(readOnlyPath), "");
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file read-only for root here; the other cases ran";
  }
}

TEST_F(ImportCommandTest, PathsWithChineseFolderNamesWork) {
  const fs::path folder = streams.Path() / u8"替换" / u8"音乐";
  fs::create_directories(folder);
  const Bytes stream = ReplacementStream(2048, 1);
  WriteBytes(folder / "33.kvs", stream);
  const fs::path container = streams.Path() / u8"游戏" / "BGMLink.g1l";
  fs::create_directories(container.parent_path());
  fs::copy_file(ContainerPath(), container);
  Import(WindowText(container), WindowText(folder));
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(container, {AtSlot(33, stream)}), "");
}

TEST_F(ImportCommandTest, ExportedTracksComeBackChangedOnlyWhereTheyWereEdited) {
  const fs::path out = streams.Path() / "out";
  fs::create_directories(out);
  RecordingMessageOwner exportMessages;
  ExportContainer(WindowPathFileSystem(), exportMessages, WindowText(ContainerPath()),
                  [&] { return WindowText(out); });
  ASSERT_TRUE(exportMessages.shown.empty());
  // Samples the first, a middle and the last track, so the edits below start from a correct
  // export.
  for (std::uint32_t slot : {1u, 30u, 70u}) {
    ASSERT_EQ(ReadBytes(out / (std::to_string(slot) + ".kvs")), ReferenceSlot(slot)) << slot;
  }
  // Track 10 shortened, 11 as exported, 12 one byte too large; the rest as
  // exported too.
  const Bytes shortened = ReplacementStream(SlotSize(10) - 1000, 2);
  // Being 1000 bytes shorter than its slot, this track must leave the slot's last 1000 bytes as
  // they were.
  WriteBytes(out / "10.kvs", shortened);
  Bytes tooLarge = ReferenceSlot(12);
  tooLarge.push_back(std::byte{'!'});
  // A changed byte near the start makes even a truncated copy of this track visible; without it,
  // the slot would get back the bytes it already has.
  tooLarge[5] = std::byte{'#'};
  WriteBytes(out / "12.kvs", tooLarge);
  Import(WindowText(ContainerPath()), WindowText(out));
  EXPECT_TRUE(owner.shown.empty());
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(10, shortened)}), "");
}

}  // namespace
