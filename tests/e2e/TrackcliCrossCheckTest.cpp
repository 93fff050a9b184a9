/*
 * Runs the window programs and the command line program on the same input and demands the same
 * bytes from both. The split test exports one container twice, into two folders, and compares
 * names and contents. The patch test gives two copies of a container the same folder of
 * replacements, then compares the copies with each other and with the expected result. Each window
 * program is closed before its output is read, and what it showed in boxes is set against the
 * command line's report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "ProgramPaths.h"
#include "WindowDriver.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackcli/RunProgram.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

namespace {

namespace fs = std::filesystem;

// The order of the paths on the command line decides which program is which. at() throws if too
// few were given.
fs::path Tracksplit() { return ProgramPaths().at(0); }
fs::path Trackpatch() { return ProgramPaths().at(1); }
fs::path Trackcli() { return ProgramPaths().at(2); }

// A set, because the order in which a directory is listed is not fixed. Folders inside are listed
// by name but not entered.
std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Compares in chunks: the files are as large as the container.
bool SameBytes(const fs::path& a, const fs::path& b) {
  // Different sizes settle it without reading. Equal sizes also keep the two streams in step
  // below.
  if (fs::file_size(a) != fs::file_size(b)) {
    return false;
  }
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  // The last chunk is usually short: 2.5 MiB is read as 1, 1 and 0.5 MiB. That read sets the
  // stream's fail state, but its bytes are still compared through gcount before the loop ends.
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() ||
        !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) {
      return false;
    }
  }
  return true;
}

// Returns the lines that end in a newline, without it. Text after the last newline is dropped, so
// "a\nb" gives one line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Utf8(const std::wstring& text) {
  // The first call only measures and the second fills the buffer. The length is passed explicitly,
  // so no terminating zero is counted.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// A container whose streams are not those of the slot table: a marker inside
// a stream's data starts a track of its own, as in any container.
void WriteOddContainer(const fs::path& path) {
  WriteReferenceContainer(path);
  // Opening for both reading and writing keeps the existing contents; writing alone would empty
  // the file.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  // The table counts from 0, so entry 10 is slot 11, and the marker lands 1000 bytes into its
  // stream.
  file.seekp(SlotOffsets[10] + 1000);
  file.write("KOVS", 4);
}

TEST(TrackcliAgainstTheWindows, SplitWritesWhatTheExporterWrites) {
  TempFolder work;
  const fs::path container = work.Path() / u8"游戏" / "BGMLink.g1l";
  fs::create_directories(container.parent_path());
  WriteOddContainer(container);
  fs::create_directories(work.Path() / "window");
  fs::create_directories(work.Path() / u8"命令行");
  {
    // The block ends the exporter before the command line program starts and before the folders
    // are compared.
    RunningProgram exporter(Tracksplit(), L"TFormMain0", work.Path());
    ASSERT_NE(exporter.Window(), nullptr);
    SetWindowTextOf(exporter.Edit(0), WindowText(container));
    SetWindowTextOf(exporter.Edit(1), work.Text("window"));
    // No box at all is expected from a successful export.
    EXPECT_TRUE(exporter.ClickAndCollect(L"导出").empty());
    EXPECT_EQ(exporter.Close(), 0);
  }
  const ProgramRun cli =
      RunProgram(Trackcli(), {L"split", WindowText(container), work.Text(u8"命令行")}, work.Path());
  EXPECT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(cli.err, "");

  const std::set<std::string> names = FileNames(work.Path() / "window");
  EXPECT_EQ(names.size(), 72u) << "71 tracks and the list";
  // Equal name sets come first, so that the loop over names covers every file on both sides.
  EXPECT_EQ(FileNames(work.Path() / u8"命令行"), names);
  for (const std::string& name : names) {
    EXPECT_TRUE(SameBytes(work.Path() / "window" / name, work.Path() / u8"命令行" / name)) << name;
  }
  // One line of output for each of the 72 files.
  EXPECT_EQ(Lines(cli.out).size(), 72u) << cli.out;
}

TEST(TrackcliAgainstTheWindows, PatchGivesTheContainerTheImporterGives) {
  TempFolder work;
  const fs::path byWindow = work.Path() / "window.g1l";
  const fs::path byCli = work.Path() / "cli.g1l";
  WriteReferenceContainer(byWindow);
  fs::copy_file(byWindow, byCli);
  const fs::path mods = work.Path() / u8"替换";
  fs::create_directories(mods);
  const Bytes shorter = ReplacementStream(SlotSize(3) / 2, 3);
  const Bytes exact = ReplacementStream(SlotSize(41), 41);
  // Of these five files only 3.kvs, at half the slot's size, and 41.kvs, which fills its slot
  // exactly, are to be imported. 20.kvs is one byte too large, 7.kvs is empty and 055.kvs has a
  // leading zero in its name.
  WriteBytes(mods / "3.kvs", shorter);
  WriteBytes(mods / "41.kvs", exact);
  WriteBytes(mods / "20.kvs", ReplacementStream(SlotSize(20) + 1, 20));
  WriteBytes(mods / "7.kvs", {});
  WriteBytes(mods / "055.kvs", ReplacementStream(100, 55));

  std::vector<MessageBoxSeen> boxes;
  {
    RunningProgram importer(Trackpatch(), L"TFormMain", work.Path());
    ASSERT_NE(importer.Window(), nullptr);
    SetWindowTextOf(importer.Edit(0), WindowText(byWindow));
    SetWindowTextOf(importer.Edit(1), WindowText(mods));
    boxes = importer.ClickAndCollect(L"导入");
    EXPECT_EQ(importer.Close(), 0);
  }
  const ProgramRun cli = RunProgram(
      Trackcli(), {L"patch", L"--json", WindowText(byCli), WindowText(mods)}, work.Path());
  // The empty and the too large file are failures to the command line.
  EXPECT_EQ(cli.exitCode, 1) << cli.err;

  EXPECT_TRUE(SameBytes(byWindow, byCli));
  // Compared with the reference as well, since two copies could agree and both be wrong. Slot 3 is
  // entry 2 of the offsets and slot 41 is entry 40.
  EXPECT_EQ(DifferenceFromReference(byCli, {{SlotOffsets[2], shorter}, {SlotOffsets[40], exact}}),
            "");
  // The box the window showed for the empty 7.kvs is the failure the command
  // line gives for slot 7, with the same text and code.
  ASSERT_EQ(boxes.size(), 1u);
  const nlohmann::json document = ParseTrackcliDocument<nlohmann::json>(cli.out);
  // The array counts from 0: slot 7 is entry 6, and slot 20 below is entry 19.
  const nlohmann::json& slot7 = document["slots"][6];
  // Both leave the empty file out; the window says so with its failed
  // mapping, trackcli, which maps nothing, with the outcome alone.
  EXPECT_EQ(slot7["outcome"], "empty");
  EXPECT_FALSE(slot7.contains("failure"));
  EXPECT_EQ(Utf8(boxes[0].text), "CreateFileMapping Error!");
  EXPECT_EQ(document["slots"][19]["outcome"], "too-large");
  EXPECT_NE(cli.err.find(Utf8(L"slot 7: " + WindowText(mods / "7.kvs") + L" is empty")),
            std::string::npos)
      << cli.err;
}

}  // namespace
