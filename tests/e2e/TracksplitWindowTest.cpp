/*
 * Starts the exporter as a real process and checks it from outside: its window, its message boxes,
 * its dialogs and the files it writes. The input container and the expected output are both
 * derived from the kStreams table, so a changed stream moves both sides together. Window cases
 * type two paths, click the export button and collect the boxes that come up, then compare folders
 * on disk. The fixture cases work in a folder prepared by Exporter::Fill, while the close test
 * builds its own program because it ends it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "DialogSteps.h"
#include "Expectations.h"
#include "ProgramPaths.h"
#include "WindowDriver.h"
#include "WindowSuite.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Captions serve both as expected layout text and as lookup keys: Button() compares the whole
// caption, so a changed character makes the click miss its target.
const std::wstring kSourceButton = L"BGMLink.g1l路径";
const std::wstring kExportButton = L"导出";
const std::wstring kDestinationButton = L"目的文件夹";
const std::wstring kAboutButton = L"关于";

// A container with a 100-byte header and three streams of 1000, 37 and
// 5000 bytes. Filler bytes stay below 'K', so no marker appears by chance.
struct Stream {
  std::uint32_t start, size;
};
// The streams touch each other and the last one ends the file: 100 + 1000 = 1100, 1100 + 37 =
// 1137, 1137 + 5000 = 6137. Changing a size means moving the later starts and kContainerSize too.
// A stream needs at least 4 bytes to hold its marker.
constexpr Stream kStreams[] = {{100, 1000}, {1100, 37}, {1137, 5000}};
constexpr std::uint32_t kContainerSize = 6137;

Bytes Container() {
  Bytes bytes(kContainerSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Gives 0, 31, 62, 29 and so on, with all 64 values before the pattern repeats, because 31 is
    // odd. A slice that starts a few bytes off therefore differs from the expected one.
    bytes[i] = static_cast<std::byte>((i * 31) % 64);
  }
  for (const Stream& stream : kStreams) {
    const char marker[] = "KOVS";
    // Stops at 4 so that the string's terminating zero, the fifth array element, is not written
    // into the stream.
    for (std::size_t k = 0; k < 4; ++k) {
      bytes[stream.start + k] = static_cast<std::byte>(marker[k]);
    }
  }
  return bytes;
}

// Does no range check: start + size must not pass the end of bytes. The last stream just fits,
// ending at 6137.
Bytes Slice(const Bytes& bytes, std::uint32_t start, std::uint32_t size) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(size));
}

std::string ExpectedTrackList() {
  std::string list;
  for (std::size_t n = 0; n < std::size(kStreams); ++n) {
    char line[64];
    const Stream& s = kStreams[n];
    // The second number is the exclusive end, equal to the next stream's start. The first line is
    // "1 00000064~0000044C 000003E8", for 100, 1100 and 1000; track numbers start at 1 and lines
    // end in CR LF on purpose.
    std::snprintf(line, sizeof line, "%zu %08X~%08X %08X\r\n", n + 1, s.start, s.start + s.size,
                  s.size);
    list += line;
  }
  return list;
}

// Uses EXPECT throughout, so one bad track does not hide the state of the others. Extra files in
// the folder go unnoticed here; EntryCount covers that where it matters.
void ExpectExported(const fs::path& folder) {
  const Bytes container = Container();
  EXPECT_EQ(ReadBytes(folder / "bgmlist.txt"), AsciiBytes(ExpectedTrackList()));
  for (std::size_t n = 0; n < std::size(kStreams); ++n) {
    EXPECT_EQ(ReadBytes(folder / (std::to_string(n + 1) + ".kvs")),
              Slice(container, kStreams[n].start, kStreams[n].size))
        << "track " << n + 1;
  }
}

// Counts folders as well as files, at every depth, so a stray empty folder changes the result too.
std::size_t EntryCount(const fs::path& folder) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    ++count;
  }
  return count;
}

// The exporter, started in a work folder that holds the containers and
// folders the cases use.
struct Exporter {
  // Index 0 is tracksplit.exe in the order that the version resource test asserts. at() throws if
  // no program path was given, instead of reading past the end.
  static fs::path Program() { return ProgramPaths().at(0); }
  static constexpr const wchar_t* kClass = L"TFormMain0";
  static constexpr const char* kWho = "the exporter";
  static void Fill(const TempFolder& work) {
    WriteBytes(work.Path() / "BGMLink.g1l", Container());
    // A file of length zero opens normally but cannot be mapped, which is what the "empty
    // container" case needs.
    WriteBytes(work.Path() / "empty.g1l", {});
    fs::create_directories(work.Path() / "out");
    // The folder chooser case opens alpha and then selects inner, so both levels must exist.
    fs::create_directories(work.Path() / "alpha" / "inner");
    fs::create_directories(work.Path() / L"音乐" / L"源");
    fs::create_directories(work.Path() / L"音乐" / L"导出");
    WriteBytes(work.Path() / L"音乐" / L"源" / "BGMLink.g1l", Container());
  }
};

class TracksplitWindow : public WindowSuite<Exporter> {
 protected:
  static HWND Source() { return FirstEdit(); }
  static HWND Destination() { return SecondEdit(); }
  // Returns the boxes that came up; the success cases recognise a good export by an empty vector.
  static std::vector<MessageBoxSeen> Export(const std::wstring& source,
                                            const std::wstring& destination) {
    return FillInAndClick(source, destination, kExportButton);
  }
};

TEST_F(TracksplitWindow, HasTheSizeStyleAndLayoutOfItsTable) {
  ExpectMainWindow(program->Window(), L"Cinderlay builded20091205 by Quillan", 501, 106,
                   {
                       {L"Edit", 8, 8, 341, 26, L""},
                       {L"Button", 361, 8, 132, 25, kSourceButton},
                       {L"Button", 288, 73, 75, 25, kExportButton},
                       {L"Edit", 8, 41, 341, 26, L""},
                       {L"Button", 361, 39, 132, 25, kDestinationButton},
                       {L"Button", 149, 73, 75, 25, kAboutButton},
                   });
}

TEST_F(TracksplitWindow, TabMovesTheFocusThroughTheControlsInTableOrder) {
  const std::vector<HWND> controls = Children(program->Window());
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless cbSize is set beforehand.
  info.cbSize = sizeof info;
  // Focus belongs to the program's own thread, so it has to be asked for by thread id; GetFocus
  // would report on the test's thread.
  const DWORD thread = GetWindowThreadProcessId(program->Window(), nullptr);
  SetWindowTextOf(Source(), L"");
  program->Settle();
  ASSERT_TRUE(GetGUIThreadInfo(thread, &info));
  ASSERT_EQ(info.hwndFocus, controls[0]) << "the first edit has the focus at the start";
  // Runs one step further than the last control to prove the wrap: with six controls, step 6 gives
  // 6 % 6 = 0, the first edit again.
  for (std::size_t step = 1; step <= controls.size(); ++step) {
    // Posted, not sent, so that the key passes through the program's message loop, where Tab is
    // turned into a focus change. The target is the focus read in the previous round, hence the
    // refresh after each key.
    PostMessageW(info.hwndFocus, WM_KEYDOWN, VK_TAB, 0);
    program->Settle();
    ASSERT_TRUE(GetGUIThreadInfo(thread, &info));
    EXPECT_EQ(info.hwndFocus, controls[step % controls.size()]) << "after " << step << " tabs";
  }
  // Enter in an edit presses nothing and Esc does not close the window.
  PostMessageW(controls[0], WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(controls[0], WM_KEYDOWN, VK_ESCAPE, 0);
  program->Settle();
  // #32770 is the window class of dialogs and message boxes, so null means that Enter started no
  // action that shows one. Settle has to come first, or the keys might still be queued.
  EXPECT_EQ(FindOwnedWindow(program->Window(), L"#32770"), nullptr);
  EXPECT_TRUE(program->Running());
}

TEST_F(TracksplitWindow, ExportsEveryTrackAndTheListAndTheSameFilesAgain) {
  const fs::path out = work->Path() / "out";
  EXPECT_TRUE(Export(work->Text("BGMLink.g1l"), work->Text("out")).empty());
  ExpectExported(out);
  // Again, into the same folder given with its trailing backslash.
  EXPECT_TRUE(Export(work->Text("BGMLink.g1l"), work->Text("out") + L"\\").empty());
  ExpectExported(out);
  // The list plus three tracks. The second run must replace the files of the first, not add to
  // them.
  EXPECT_EQ(EntryCount(out), 4u);
}

TEST_F(TracksplitWindow, ShowsEachFailureWithItsTitle) {
  const HWND window = program->Window();
  const PlatformErrorCodes& codes = ErrorCodes();
  const fs::path held = work->Path() / "held.g1l";
  WriteBytes(held, Container());
  // Has to stay in scope until the loop is done, or the "held open elsewhere" case would find the
  // file free. The content is written first, since the hold would block that as well.
  const auto holder = HoldExclusively(held);

  // The box text is the plain decimal error number. One click may show several boxes: the missing
  // output folder row expects two with the same text.
  const struct {
    std::string situation;
    std::wstring source, destination;
    std::vector<MessageBoxSeen> boxes;
  } cases[] = {
      {"missing container",
       work->Text("missing.g1l"),
       work->Text("out"),
       {Box(L"FileOpen Error!", std::to_wstring(codes.fileNotFound), window)}},
      {"empty container path",
       L"",
       work->Text("out"),
       {Box(L"FileOpen Error!", std::to_wstring(codes.pathNotFound), window)}},
      {"held open elsewhere",
       work->Text("held.g1l"),
       work->Text("out"),
       {Box(L"FileOpen Error!", std::to_wstring(codes.sharingViolation), window)}},
      {"empty container",
       work->Text("empty.g1l"),
       work->Text("out"),
       {Box(L"CreateFileMapping Error!", std::to_wstring(codes.emptyFileMapping), window)}},
      {"missing output folder",
       work->Text("BGMLink.g1l"),
       work->Text("nowhere"),
       {Box(L"FileCreate Error!", std::to_wstring(codes.pathNotFound), window),
        Box(L"FileCreate Error!", std::to_wstring(codes.pathNotFound), window)}},
  };
  // The rows run against one program instance, so each also shows that the failure before it left
  // the window usable.
  for (const auto& c : cases) {
    ExpectBoxes(Export(c.source, c.destination), c.boxes, c.situation);
  }
  EXPECT_FALSE(fs::exists(work->Path() / "nowhere"));
}

TEST_F(TracksplitWindow, AnEmptyFolderTextShowsTheRangeErrorAndTheProgramGoesOn) {
  ExpectExceptionDisplay(Export(work->Text("BGMLink.g1l"), L""), L"Range check error.",
                         L"tracksplit", program->Window());
  // ASSERT, because the remaining checks need a live process.
  ASSERT_TRUE(program->Running());
  // The container was released: another program may open it exclusively.
  EXPECT_NE(HoldExclusively(work->Path() / "BGMLink.g1l"), nullptr);
  EXPECT_EQ(program->ClickAndCollect(kAboutButton).size(), 1u) << "the window still answers";
}

TEST_F(TracksplitWindow, AReadOnlyContainerExports) {
  const fs::path locked = work->Path() / "locked";
  fs::create_directories(locked / "out");
  WriteBytes(locked / "BGMLink.g1l", Container());
  // Comes after the write, which it would otherwise prevent, and is kept in a local through the
  // export.
  const auto immutable = MakeImmutable(locked / "BGMLink.g1l");
  if (immutable == nullptr) {
    GTEST_SKIP() << "no way to make a file unwritable for this user here";
  }
  EXPECT_TRUE(Export(work->Text("locked\\BGMLink.g1l"), work->Text("locked\\out")).empty());
  ExpectExported(locked / "out");
}

TEST_F(TracksplitWindow, AboutShowsItsTwoLines) {
  const std::vector<MessageBoxSeen> shown = program->ClickAndCollect(kAboutButton);
  ExpectBoxes(shown,
              {Box(L"能导出Varnhold的BGM,格式为kvs,\n可再用Brennet软件转换成常用的格式文件",
                   L"Cinderlay by Quillan", program->Window())},
              "about");
}

TEST_F(TracksplitWindow, ChinesePathsWorkBothWays) {
  const fs::path out = work->Path() / L"音乐" / L"导出";
  // Both paths hold Chinese characters, so reading the container and creating the files are each
  // exercised.
  EXPECT_TRUE(Export(work->Text(L"音乐\\源\\BGMLink.g1l"), work->Text(L"音乐\\导出")).empty());
  ExpectExported(out);
}

TEST_F(TracksplitWindow, TheFileDialogFillsTheSourceOnlyWhenConfirmedAndOffersItAgain) {
  // A recognisable text makes any write by the cancelled dialog visible.
  SetWindowTextOf(Source(), L"typed by hand");
  HWND dialog = OpenFileDialog(*program, kSourceButton);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WindowText(FileNameBox(dialog)), L"") << "no preset name";
  EXPECT_EQ(WindowText(FilterBox(dialog)), L"BGMLink.g1l ");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1040))) << "the read-only box is hidden";
  CloseDialog(*program, dialog, IDCANCEL);
  EXPECT_EQ(WindowText(Source()), L"typed by hand");

  // A name that does not exist is taken: existence is not demanded.
  dialog = OpenFileDialog(*program, kSourceButton);
  ASSERT_NE(dialog, nullptr);
  SetWindowTextOf(FileNameBox(dialog), work->Text("not-yet.g1l"));
  CloseDialog(*program, dialog, IDOK);
  EXPECT_EQ(WindowText(Source()), work->Text("not-yet.g1l"));

  // The next run starts with that name; confirming it as offered gives it again.
  SetWindowTextOf(Source(), L"");
  dialog = OpenFileDialog(*program, kSourceButton);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(WindowText(FileNameBox(dialog)).find(L"not-yet.g1l"), std::wstring::npos);
  CloseDialog(*program, dialog, IDOK);
  EXPECT_EQ(WindowText(Source()), work->Text("not-yet.g1l"));
}

TEST_F(TracksplitWindow, TheFolderChooserStartsAtTheCurrentFolderAndReturnsTheConfirmedOne) {
  const std::size_t entriesBefore = EntryCount(work->Path());
  SetWindowTextOf(Destination(), L"typed by hand");

  HWND chooser = OpenFolderChooser(*program, kDestinationButton);
  ASSERT_NE(chooser, nullptr);
  const FolderChooserView view = ReadFolderChooser(chooser);
  // Fill makes three folders here; with the work folder itself and one folder above it that makes
  // five. The check also keeps the indexing below off an empty list.
  ASSERT_GE(view.folders.size(), 5u);
  EXPECT_EQ(view.folders[view.selected], work->Path().filename().wstring())
      << "it opens at the process's current directory, selected";
  // Entries after the selected folder are its subfolders, so the + 1 skips the folder itself.
  const std::vector<std::wstring> subfolders(
      view.folders.begin() + static_cast<std::ptrdiff_t>(view.selected) + 1, view.folders.end());
  EXPECT_NE(std::find(subfolders.begin(), subfolders.end(), L"alpha"), subfolders.end());
  EXPECT_NE(std::find(subfolders.begin(), subfolders.end(), L"音乐"), subfolders.end());
  EXPECT_NE(std::find(view.files.begin(), view.files.end(), L"BGMLink.g1l"), view.files.end());
  EXPECT_FALSE(view.filesEnabled) << "the files are only shown, greyed";
  EXPECT_FALSE(view.hasEdit) << "no folder name can be typed";
  EXPECT_FALSE(view.hasHelp);
  PressChooserButton(*program, chooser, L"取消");
  EXPECT_EQ(WindowText(Destination()), L"typed by hand");

  // Open alpha with a double click, pick its subfolder and confirm.
  chooser = OpenFolderChooser(*program, kDestinationButton);
  ASSERT_NE(chooser, nullptr);
  // inner is not listed until alpha has been opened, so this must precede the selection.
  ASSERT_TRUE(OpenListedFolder(*program, chooser, L"alpha"));
  ASSERT_TRUE(SelectListedFolder(chooser, L"inner"));
  PressChooserButton(*program, chooser, L"确定");
  EXPECT_EQ(WindowText(Destination()), work->Text("alpha\\inner"));

  // A selected folder is returned without being opened.
  chooser = OpenFolderChooser(*program, kDestinationButton);
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(SelectListedFolder(chooser, L"音乐"));
  PressChooserButton(*program, chooser, L"确定");
  EXPECT_EQ(WindowText(Destination()), work->Text(L"音乐"));

  EXPECT_EQ(EntryCount(work->Path()), entriesBefore) << "the chooser creates nothing";
}

TEST(TracksplitProgram, ClosingTheWindowEndsTheProcessWithExitCode0) {
  // Declared before the program so that it is destroyed after it: the process has ended by the
  // time its current directory is removed.
  TempFolder work;
  RunningProgram program(ProgramPaths().at(0), L"TFormMain0", work.Path());
  ASSERT_NE(program.Window(), nullptr);
  EXPECT_EQ(program.Close(), 0);
}

TEST(TracksplitProgram, CarriesTheIconAndTheManifest) {
  ExpectIconAndManifest(ProgramPaths().at(0));
}

}  // namespace
