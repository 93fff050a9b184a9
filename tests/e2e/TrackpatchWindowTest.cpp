/*
 * Drives the importer's window from outside and checks its layout, its boxes, its two choosers and
 * what an import does to the container. Importer tells WindowSuite which program to start and how
 * to fill the work folder; the fixture's tests then act through program and work. Import fills
 * both edits, clicks and returns the boxes shown, so an empty result means the import went through
 * silently. After most actions the container is compared with the reference, with the expected
 * replacements listed. The round trip uses a folder and programs of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "DialogSteps.h"
#include "Expectations.h"
#include "ProgramPaths.h"
#include "WindowDriver.h"
#include "WindowSuite.h"
#include "support/ExpectedSlotSizeReport.h"
#include "support/PlatformTestSupport.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

namespace {

namespace fs = std::filesystem;

// Buttons are found by these captions, so they must match the program's text exactly. The layout
// test uses the same constants.
const std::wstring kContainerButton = L"BGMLink.g1l路径";
const std::wstring kFolderButton = L"kvs文件目录";
const std::wstring kImportButton = L"导入";
const std::wstring kAboutButton = L"关于";
const std::wstring kSizeButton = L"kvs文件大小";
// The title of the program's own message boxes. The main window has a longer one with the build,
// and the exception display uses "trackpatch".
const std::wstring kTitle = L"Mossgate by Quillan";

// Position in the argument list decides which program is which, and at() throws if a path was not
// given.
fs::path Trackpatch() { return ProgramPaths().at(0); }
fs::path Tracksplit() { return ProgramPaths().at(1); }

// The importer, started in a work folder that holds a container of the
// accepted size.
struct Importer {
  static fs::path Program() { return Trackpatch(); }
  static constexpr const wchar_t* kClass = L"TFormMain";
  static constexpr const char* kWho = "the importer";
  static void Fill(const TempFolder& work) {
    WriteReferenceContainer(work.Path() / "BGMLink.g1l");
    // Empty on purpose: it is there to be picked in the file dialog, where existing is enough, and
    // is not imported.
    WriteBytes(work.Path() / "other.g1l", {});
    fs::create_directories(work.Path() / "kvs");
    // A name outside ASCII, for the chooser and import tests.
    fs::create_directories(work.Path() / L"音乐");
  }
};

class TrackpatchWindow : public WindowSuite<Importer> {
 protected:
  static HWND ContainerEdit() { return FirstEdit(); }
  static HWND FolderEdit() { return SecondEdit(); }
  // Returns the boxes in the order they were shown; none means that no failure was reported.
  static std::vector<MessageBoxSeen> Import(const std::wstring& container,
                                            const std::wstring& folder) {
    return FillInAndClick(container, folder, kImportButton);
  }
};

// Rows are in tab order, with left, top, width and height. The right-hand buttons end at 371 + 130
// = 501, which leaves the same margin of 8 in the 509 wide client area as on the left.
TEST_F(TrackpatchWindow, HasTheSizeStyleAndLayoutOfItsTable) {
  ExpectMainWindow(program->Window(), L"Mossgate build20091207 by Quillan", 509, 104,
                   {
                       {L"Edit", 8, 8, 357, 26, L""},
                       {L"Button", 371, 8, 130, 25, kContainerButton},
                       {L"Edit", 8, 40, 357, 26, L""},
                       {L"Button", 371, 40, 130, 25, kFolderButton},
                       {L"Button", 84, 72, 75, 25, kImportButton},
                       {L"Button", 208, 72, 75, 25, kAboutButton},
                       {L"Button", 340, 72, 105, 25, kSizeButton},
                   });
}

TEST_F(TrackpatchWindow, AboutShowsItsFiveTabLedLines) {
  ExpectBoxes(program->ClickAndCollect(kAboutButton),
              {Box(L"\tBGMLink.g1l路径为BGMLink.g1l的全路径(含此文件).\n"
                   L"\tkvs文件目录为包含需要导入的kvs后缀文件的目录路径.\n"
                   L"\tkvs文件名必需为bgm的序列号,例如:55.kvs\n"
                   L"\t且导入的文件大小不能大于BGMLink.g1l内对应序列号的kvs大小.\n"
                   L"\t强烈建议使用前备份原BGMLink.g1l\n",
                   kTitle, program->Window())},
              "about");
}

TEST_F(TrackpatchWindow, TheSizeBoxShowsEverySlotWhateverTheEditsHold) {
  const struct {
    std::string situation;
    std::wstring container, folder;
  } cases[] = {
      {"empty edits", L"", L""},
      {"wrong paths", L"Q:\\no\\such.g1l", L"not a folder"},
      {"good paths", work->Text("BGMLink.g1l"), work->Text("kvs")},
  };
  for (const auto& c : cases) {
    SetWindowTextOf(ContainerEdit(), c.container);
    SetWindowTextOf(FolderEdit(), c.folder);
    ExpectBoxes(program->ClickAndCollect(kSizeButton),
                {Box(std::wstring(kExpectedSlotSizeReport), kTitle, program->Window())},
                c.situation);
  }
  // The last row named the real container, so this shows that asking for the sizes does not write
  // to it.
  EXPECT_EQ(DifferenceFromReference(work->Path() / "BGMLink.g1l"), "");
}

TEST_F(TrackpatchWindow, TheFileDialogPresetsTheNameDemandsAnExistingPathAndKeepsTheChoice) {
  SetWindowTextOf(ContainerEdit(), L"typed by hand");
  HWND dialog = OpenFileDialog(*program, kContainerButton);
  ASSERT_NE(dialog, nullptr);
  // The preset name appears although the edit holds other text, so the edit is not where the
  // dialog gets it.
  EXPECT_EQ(WindowText(FileNameBox(dialog)), L"BGMLink.g1l");
  // The space at the end is part of the filter's label.
  EXPECT_EQ(WindowText(FilterBox(dialog)), L"BGMLink.g1l ");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1040))) << "the read-only box is hidden";

  // A path in a folder that does not exist is refused: the dialog complains
  // and stays open.
  SetWindowTextOf(FileNameBox(dialog), work->Text("nowhere\\BGMLink.g1l"));
  // Posted directly and not through CloseDialog, which would wait for the dialog to go, while here
  // it has to stay.
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  const HWND complaint = WaitForOwnedWindow(dialog, L"#32770");
  ASSERT_NE(complaint, nullptr) << "a missing folder was accepted";
  // The complaint is owned by the file dialog and has to go before the dialog can be cancelled.
  DismissMessageBox(complaint);
  EXPECT_TRUE(IsWindow(dialog));
  CloseDialog(*program, dialog, IDCANCEL);
  // Cancelling must leave the typed text alone.
  EXPECT_EQ(WindowText(ContainerEdit()), L"typed by hand");

  dialog = OpenFileDialog(*program, kContainerButton);
  ASSERT_NE(dialog, nullptr);
  SetWindowTextOf(FileNameBox(dialog), work->Text("other.g1l"));
  CloseDialog(*program, dialog, IDOK);
  EXPECT_EQ(WindowText(ContainerEdit()), work->Text("other.g1l"));

  // The preset name was for the first run only.
  SetWindowTextOf(ContainerEdit(), L"");
  dialog = OpenFileDialog(*program, kContainerButton);
  ASSERT_NE(dialog, nullptr);
  // Searched for and not compared whole, so the dialog may show the name with or without its
  // folder.
  EXPECT_NE(WindowText(FileNameBox(dialog)).find(L"other.g1l"), std::wstring::npos);
  CloseDialog(*program, dialog, IDOK);
  EXPECT_EQ(WindowText(ContainerEdit()), work->Text("other.g1l"));
}

TEST_F(TrackpatchWindow, TheFolderChooserReturnsOnlyAConfirmedFolder) {
  const std::wstring before = L"typed by hand";
  SetWindowTextOf(FolderEdit(), before);
  HWND chooser = OpenFolderChooser(*program, kFolderButton);
  ASSERT_NE(chooser, nullptr);
  const FolderChooserView view = ReadFolderChooser(chooser);
  ASSERT_FALSE(view.folders.empty());
  // The chooser opens on the work folder, so its own name is the selected entry.
  EXPECT_EQ(view.folders[view.selected], work->Path().filename().wstring());
  EXPECT_FALSE(view.hasEdit);
  PressChooserButton(*program, chooser, L"取消");
  EXPECT_EQ(WindowText(FolderEdit()), before);

  chooser = OpenFolderChooser(*program, kFolderButton);
  ASSERT_NE(chooser, nullptr);
  // The folder is selected but not opened. Confirming has to return the selection, not the folder
  // the list stands in.
  ASSERT_TRUE(SelectListedFolder(chooser, L"音乐"));
  PressChooserButton(*program, chooser, L"确定");
  EXPECT_EQ(WindowText(FolderEdit()), work->Text(L"音乐"));
}

TEST_F(TrackpatchWindow, ImportsAFittingStreamFromAChineseFolderIntoItsSlot) {
  const fs::path container = work->Path() / "BGMLink.g1l";
  // 1000 bytes shorter than slot 55, so it fits with room to spare. Its place in the offsets is
  // entry 54, as they count from 0.
  const Bytes stream = ReplacementStream(SlotSize(55) - 1000, 55);
  WriteBytes(work->Path() / L"音乐" / "55.kvs", stream);
  EXPECT_TRUE(Import(work->Text("BGMLink.g1l"), work->Text(L"音乐")).empty());
  EXPECT_EQ(DifferenceFromReference(container, {{SlotOffsets[54], stream}}), "");

  // The same import again changes nothing more.
  EXPECT_TRUE(Import(work->Text("BGMLink.g1l"), work->Text(L"音乐") + L"\\").empty());
  EXPECT_EQ(DifferenceFromReference(container, {{SlotOffsets[54], stream}}), "");
  // Removes the stream and writes the container anew, which puts the work folder back as Fill left
  // it.
  fs::remove(work->Path() / L"音乐" / "55.kvs");
  WriteReferenceContainer(container);
}

TEST_F(TrackpatchWindow, ShowsEachFailureWithItsTitle) {
  const HWND window = program->Window();
  const PlatformErrorCodes& codes = ErrorCodes();
  // 14 bytes that begin with a stream marker, so the size is what has to give it away.
  WriteBytes(work->Path() / "small.g1l", AsciiBytes("KOVS too small"));
  const struct {
    // When a container cannot be opened the box carries the system's error code as its title, so
    // the expected titles are built from the platform's codes.
    std::string situation;
    std::wstring container, folder;
    std::vector<MessageBoxSeen> boxes;
  } cases[] = {
      {"missing container",
       work->Text("missing.g1l"),
       work->Text("kvs"),
       {Box(L"FileOpen Error!", std::to_wstring(codes.fileNotFound), window)}},
      {"missing container and no folder",
       work->Text("missing.g1l"),
       L"",
       {Box(L"FileOpen Error!", std::to_wstring(codes.fileNotFound), window)}},
      {"wrong size",
       work->Text("small.g1l"),
       work->Text("kvs"),
       {Box(L"文件大小效验失败!", L"Error!!!", window)}},
  };
  for (const auto& c : cases) {
    ExpectBoxes(Import(c.container, c.folder), c.boxes, c.situation);
  }
  {
    // Holds the container open without sharing until the end of the block, so the import in
    // between meets a sharing violation.
    const auto holder = HoldExclusively(work->Path() / "BGMLink.g1l");
    ExpectBoxes(Import(work->Text("BGMLink.g1l"), work->Text("kvs")),
                {Box(L"FileOpen Error!", std::to_wstring(codes.sharingViolation), window)},
                "held open elsewhere");
  }
  // A container refused for its size must keep its bytes.
  EXPECT_EQ(ReadBytes(work->Path() / "small.g1l"), AsciiBytes("KOVS too small"));
}

TEST_F(TrackpatchWindow, AnEmptyFolderTextShowsTheRangeErrorAndLeavesTheContainer) {
  ExpectExceptionDisplay(Import(work->Text("BGMLink.g1l"), L""), L"Range check error.",
                         L"trackpatch", program->Window());
  // The exception must be shown without ending the program; without a running program the click
  // below would have no window to answer it.
  ASSERT_TRUE(program->Running());
  EXPECT_EQ(DifferenceFromReference(work->Path() / "BGMLink.g1l"), "");
  EXPECT_EQ(program->ClickAndCollect(kAboutButton).size(), 1u) << "the window still answers";
}

// Export with tracksplit.exe, change three of the exported streams, import
// the folder with trackpatch.exe.
TEST(RoundTrip, ExportedStreamsGoBackIntoTheirSlots) {
  TempFolder work;
  const fs::path container = work.Path() / "BGMLink.g1l";
  WriteReferenceContainer(container);
  fs::create_directories(work.Path() / "tracks");
  {
    RunningProgram exporter(Tracksplit(), L"TFormMain0", work.Path());
    ASSERT_NE(exporter.Window(), nullptr);
    SetWindowTextOf(exporter.Edit(0), work.Text("BGMLink.g1l"));
    SetWindowTextOf(exporter.Edit(1), work.Text("tracks"));
    EXPECT_TRUE(exporter.ClickAndCollect(L"导出").empty());
    EXPECT_EQ(exporter.Close(), 0);
  }
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    // Stops at the first wrong size, since the streams made below are measured against the same
    // slots.
    ASSERT_EQ(fs::file_size(work.Path() / "tracks" / (std::to_string(slot) + ".kvs")),
              SlotSize(slot))
        << "slot " << slot;
  }
  // Slot 3 gets a shorter stream, slot 9 stays as exported, slot 20 gets one
  // a byte too large, which is passed over.
  const Bytes shorter = ReplacementStream(SlotSize(3) / 2, 3);
  WriteBytes(work.Path() / "tracks" / "3.kvs", shorter);
  WriteBytes(work.Path() / "tracks" / "20.kvs", ReplacementStream(SlotSize(20) + 1, 20));
  // Read before the import, this shows that the export itself was faithful, so an unchanged slot 9
  // afterwards means that the same bytes went back.
  EXPECT_EQ(ReadBytes(work.Path() / "tracks" / "9.kvs"), ReferenceSlot(9));
  {
    RunningProgram importer(Trackpatch(), L"TFormMain", work.Path());
    ASSERT_NE(importer.Window(), nullptr);
    SetWindowTextOf(importer.Edit(0), work.Text("BGMLink.g1l"));
    SetWindowTextOf(importer.Edit(1), work.Text("tracks"));
    // No box appears for 20.kvs either: a stream that is too large is skipped silently.
    EXPECT_TRUE(importer.ClickAndCollect(L"导入").empty());
    EXPECT_EQ(importer.Close(), 0);
  }
  EXPECT_EQ(fs::file_size(container), ExpectedContainerSize);
  // Slot 3 is the only replacement listed. The untouched exports must have gone back as they were,
  // and slot 20 must still hold its old stream.
  EXPECT_EQ(DifferenceFromReference(container, {{SlotOffsets[2], shorter}}), "");
}

TEST(TrackpatchProgram, CarriesTheIconAndTheManifest) { ExpectIconAndManifest(Trackpatch()); }

}  // namespace
