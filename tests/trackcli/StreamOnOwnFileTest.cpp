/*
 * Starts the built program with standard output or standard error opened on a file the command
 * itself reads or writes, and checks that it refuses before touching anything. The first test
 * walks a table of commands, files and ways of opening; it compares a snapshot of the folder from
 * before the run with one from after, and looks for the reason on the other stream. The second
 * shows that an unrelated file in the same folder is accepted as a stream. The last two cover
 * split when a journal lies beside the container and when another program holds it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "common/SystemErrorText.h"
#include "common/Utf8.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// The built program with standard output or error opened on one of the
// files it works on: the container, its journal, its backup, the files split
// writes, and the user's files it reads (a slot file, the --slots list). Nothing is done and the
// other stream says why. Also split beside a journal and split of a container another program
// holds.

namespace {

namespace fs = std::filesystem;
using Document = nlohmann::ordered_json;

std::string Text(const fs::path& path) { return ToUtf8(WindowText(path)); }

// The files under test lie together in one folder, f, and the folder given to the run helpers is a
// different temporary one. A snapshot of f taken before and after a run therefore shows what the
// command did to its own files and nothing else.
class StreamOnOwnFileTest : public ::testing::Test {
 protected:
  // A container with its list, a slot file that fits, a backup, another
  // backup for --from, a journal beside it, and a folder split wrote into
  // before.
  void SetUp() override {
    fs::create_directories(F() / "mods");
    fs::create_directories(F() / "out");
    WriteBytes(F() / "c.g1l", SmallContainer());
    WriteBytes(F() / "list.txt", AsciiBytes(kSmallList));
    WriteBytes(F() / "mods" / "2.kvs", Stream(50, 'R'));
    WriteBytes(F() / "c.g1l.bak", SmallContainer());
    WriteBytes(F() / "other.bak", SmallContainer());
    // Eight bytes are enough here: the tests need a journal that is found beside the container,
    // not one that could be applied.
    WriteBytes(F() / "c.g1l.journal", AsciiBytes("tkjournl"));
    WriteBytes(F() / "out" / "1.kvs", Stream(10, 'o'));
    WriteBytes(F() / "out" / "bgmlist.txt", AsciiBytes("1 00000000~0000000A 0000000A\r\n"));
  }

  fs::path F() const { return work.Path() / "f"; }
  std::wstring In(const char* name) const { return WindowText(F() / fs::u8path(name)); }

  TempFolder work;
  TempFolder scratch;
};

// One row of the table. The same relative name in file serves twice, to open the stream and to
// build the path the message must show, so it has to name a file that SetUp created.
struct StreamCase {
  const char* name;
  std::vector<std::string> arguments;  // "@x" is the fixture's file x
  const char* file;                    // the stream's file, in the fixture
  const char* role;                    // what the line calls it
  StreamsOnFile streams;
  StreamOpening how;
  bool json = false;
};

// The fixture offers other reasons to stop as well: a journal lies beside the container, and
// without --slots the small container does not have the built-in table's size. The expected line
// still names the stream each time, so that check has to come before the others. The rows cover
// appending and read-write opening, because a stream opened either way leaves the file's old bytes
// in place until something is written.
TEST_F(StreamOnOwnFileTest, AStreamOnAFileTheCommandWorksOnIsRefusedBeforeAnything) {
  using enum StreamsOnFile;
  using enum StreamOpening;
  const StreamCase cases[] = {
      {"patch >>C", {"patch", "@c.g1l", "@mods"}, "c.g1l", "the container", Output, Append},
      {"patch 1<>C", {"patch", "@c.g1l", "@mods"}, "c.g1l", "the container", Output, ReadWrite},
      {"patch 2<>C", {"patch", "@c.g1l", "@mods"}, "c.g1l", "the container", Error, ReadWrite},
      {"patch --slots 2>>C",
       {"patch", "--slots", "@list.txt", "@c.g1l", "@mods"},
       "c.g1l",
       "the container",
       Error,
       Append},
      {"patch --dry-run >>C",
       {"patch", "--dry-run", "@c.g1l", "@mods"},
       "c.g1l",
       "the container",
       Output,
       Append},
      {"patch --backup >>C.bak",
       {"patch", "--backup", "@c.g1l", "@mods"},
       "c.g1l.bak",
       "its backup",
       Output,
       Append},
      {"patch 2>>C.journal",
       {"patch", "@c.g1l", "@mods"},
       "c.g1l.journal",
       "its journal",
       Error,
       Append},
      {"patch --json >>C",
       {"patch", "--json", "@c.g1l", "@mods"},
       "c.g1l",
       "the container",
       Output,
       Append,
       true},
      {"patch --json 2>>C",
       {"patch", "--json", "@c.g1l", "@mods"},
       "c.g1l",
       "the container",
       Error,
       Append,
       true},
      {"patch >>C 2>&1", {"patch", "@c.g1l", "@mods"}, "c.g1l", "the container", Both, Append},
      {"restore 2>>C", {"restore", "@c.g1l"}, "c.g1l", "the container", Error, Append},
      {"restore --from B 1<>B",
       {"restore", "--from", "@other.bak", "@c.g1l"},
       "other.bak",
       "the backup restore reads",
       Output,
       ReadWrite},
      {"restore --dry-run --json 1<>C",
       {"restore", "--dry-run", "--json", "@c.g1l"},
       "c.g1l",
       "the container",
       Output,
       ReadWrite,
       true},
      {"patch >>FOLDER/2.kvs",
       {"patch", "@c.g1l", "@mods"},
       "mods/2.kvs",
       "a slot file patch reads",
       Output,
       Append},
      {"patch --dry-run 2>>FOLDER/2.kvs",
       {"patch", "--dry-run", "@c.g1l", "@mods"},
       "mods/2.kvs",
       "a slot file patch reads",
       Error,
       Append},
      {"patch --json >>FOLDER/2.kvs",
       {"patch", "--json", "@c.g1l", "@mods"},
       "mods/2.kvs",
       "a slot file patch reads",
       Output,
       Append,
       true},
      {"patch --slots L >>L",
       {"patch", "--slots", "@list.txt", "@c.g1l", "@mods"},
       "list.txt",
       "the track list given with --slots",
       Output,
       Append},
      {"patch --slots L --json 2>>L",
       {"patch", "--json", "--slots", "@list.txt", "@c.g1l", "@mods"},
       "list.txt",
       "the track list given with --slots",
       Error,
       Append,
       true},
      {"restore --slots L 2>>L",
       {"restore", "--slots", "@list.txt", "@c.g1l"},
       "list.txt",
       "the track list given with --slots",
       Error,
       Append},
      {"sizes --slots L >>L",
       {"sizes", "--slots", "@list.txt"},
       "list.txt",
       "the track list given with --slots",
       Output,
       Append},
      {"sizes --slots L --json 2>>L",
       {"sizes", "--json", "--slots", "@list.txt"},
       "list.txt",
       "the track list given with --slots",
       Error,
       Append,
       true},
      {"recover >>C", {"recover", "@c.g1l"}, "c.g1l", "the container", Output, Append},
      {"recover --json 2>>C",
       {"recover", "--json", "@c.g1l"},
       "c.g1l",
       "the container",
       Error,
       Append,
       true},
      {"recover 1<>C.journal",
       {"recover", "@c.g1l"},
       "c.g1l.journal",
       "its journal",
       Output,
       ReadWrite},
      {"split >>C", {"split", "@c.g1l", "@out"}, "c.g1l", "the container", Output, Append},
      {"split >>FOLDER/1.kvs",
       {"split", "@c.g1l", "@out"},
       "out/1.kvs",
       "a track file split writes",
       Output,
       Append},
      {"split 2<>FOLDER/bgmlist.txt",
       {"split", "@c.g1l", "@out"},
       "out/bgmlist.txt",
       "the track list split writes",
       Error,
       ReadWrite},
      {"split --json >>C",
       {"split", "--json", "@c.g1l", "@out"},
       "c.g1l",
       "the container",
       Output,
       Append,
       true},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> arguments;
    for (const std::string& argument : c.arguments) {
      // "@list.txt" becomes the full path of f/list.txt, while "patch" or "--json" goes through as
      // it stands.
      arguments.push_back(argument[0] == '@' ? In(argument.c_str() + 1) : FromUtf8(argument));
    }
    // The table writes "mods/2.kvs" with a slash; the message shows the platform's own separator,
    // so the path is converted before it is used for the expected text.
    const fs::path file = F() / fs::path(c.file).make_preferred();
    const Snapshot before = Files(F());
    const ProgramRun run =
        RunTrackCliWithStreamOn(c.streams, file, c.how, arguments, scratch.Path());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // Compared before the messages, and also for the rows with both streams on the file, where
    // this and the exit code are all there is to check.
    EXPECT_EQ(Files(F()), before) << "a file changed";
    if (c.streams == Both) {
      continue;  // nowhere to say anything
    }
    const std::string line =
        std::string(c.streams == Output ? "standard output" : "standard error") + " is " +
        Text(file) + ", " + c.role +
        ": what trackcli says would be written into it; nothing was done. "
        "Send the output elsewhere and run the command again";
    // The reason has to come out on the stream that is not on the file: with standard output
    // redirected it is read from standard error, and the other way round.
    const std::string& told = c.streams == Output ? run.err : run.out;
    // sizes has no failure but its list's to tell: the stream is its refusal.
    // Null where the document says nothing of it.
    const auto why = [&](const Document& document) {
      if (c.arguments[0] == "sizes") {
        const Document refusal = document.value("refusal", Document());
        return refusal.is_object() ? refusal.value("message", Document()) : Document();
      }
      const Document failures = document.value("failures", Document::array());
      return failures.empty() ? Document() : failures[0].value("message", Document());
    };
    if (c.json && c.streams == Error) {
      // Standard output keeps the document alone; the document says why.
      const Document document = ParseTrackcliDocument<Document>(told);
      EXPECT_EQ(document["exit_status"], 1);
      EXPECT_EQ(why(document), line);
      continue;
    }
    // Only the start is compared, up to and including the line's newline, since with --json the
    // document follows on the same stream.
    EXPECT_EQ(told.substr(0, line.size() + 1), line + "\n") << told;
    if (c.json) {
      // The lines, then the document, on standard error.
      const std::size_t start = told.find("\n{");
      ASSERT_NE(start, std::string::npos) << told;
      const Document document = ParseTrackcliDocument<Document>(told.substr(start + 1));
      EXPECT_EQ(document["exit_status"], 1);
      EXPECT_EQ(why(document), line);
    }
  }
}

// A stream on some other file in the same folders is no one's business.
TEST_F(StreamOnOwnFileTest, AStreamOnAnyOtherFileIsWritten) {
  WriteBytes(F() / "out" / "log.txt", AsciiBytes("log\n"));
  const ProgramRun run = RunTrackCliWithStreamOn(
      StreamsOnFile::Output, F() / "out" / "log.txt", StreamOpening::Append,
      {L"patch", L"--slots", In("list.txt"), In("c.g1l"), In("mods")}, scratch.Path());
  // The journal beside the container stops the patch; that is said on
  // standard error, and nothing goes to the log.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("an earlier patch of"), std::string::npos) << run.err;
  fs::remove(F() / "c.g1l.journal");
  const ProgramRun again = RunTrackCliWithStreamOn(
      StreamsOnFile::Output, F() / "out" / "log.txt", StreamOpening::Append,
      {L"patch", L"--slots", In("list.txt"), In("c.g1l"), In("mods")}, scratch.Path());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The old "log\n" comes first because the stream was opened for appending, and the second run's
  // lines follow it directly: nothing of the refused run got in between. 50 of 200 bytes are the
  // size of mods/2.kvs and the size of slot 2.
  EXPECT_EQ(ReadText(F() / "out" / "log.txt"),
            "log\nslot 2: replaced, 50 of 200 bytes\n2 slots without a file: 1, 3\n"
            "1 slot replaced in " +
                Text(F() / "c.g1l") + "\n");
}

// The tracks of a container whose patch was cut off may be half patched: the
// split says so before its first track, and in its document.
TEST_F(StreamOnOwnFileTest, TheProgramSplitsBesideAJournalSayingSo) {
  const std::string warning = Text(F() / "c.g1l.journal") + ": an earlier patch of " +
                              Text(F() / "c.g1l") +
                              " was cut off, so these tracks may be half patched; run trackcli "
                              "recover " +
                              Text(F() / "c.g1l") + " and split again\n";
  fs::remove_all(F() / "out");
  fs::create_directories(F() / "out");
  const ProgramRun run = RunTrackCliProgram({L"split", In("c.g1l"), In("out")}, scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, warning.size()), warning);
  EXPECT_NE(run.out.find("3 tracks, 600 bytes written to "), std::string::npos) << run.out;

  // This split goes into the folder the first one filled, so the tracks there are written over.
  // With --json the warning becomes the document's journal entry, and the exit status stays 0 in
  // both forms.
  const ProgramRun json =
      RunTrackCliProgram({L"split", L"--json", In("c.g1l"), In("out")}, scratch.Path());
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const Document document = ParseTrackcliDocument<Document>(json.out);
  EXPECT_EQ(document["journal"],
            Document({{"file", Text(F() / "c.g1l.journal")}, {"status", "found"}}));

  // The same command with the journal gone gives null, so the entry checked above came from the
  // file beside the container.
  fs::remove(F() / "c.g1l.journal");
  const ProgramRun without =
      RunTrackCliProgram({L"split", L"--json", In("c.g1l"), In("out")}, scratch.Path());
  EXPECT_EQ(ParseTrackcliDocument<Document>(without.out)["journal"], nullptr);
}

TEST_F(StreamOnOwnFileTest, TheProgramSplitsNothingOfAContainerAnotherProgramHolds) {
  // SetUp put two files into this folder; it has to be empty at the start for the last check to
  // show that no track was written.
  fs::remove_all(F() / "out");
  fs::create_directories(F() / "out");
  const auto holder = HoldExclusively(F() / "c.g1l");
  const ProgramRun run = RunTrackCliProgram({L"split", In("c.g1l"), In("out")}, scratch.Path());
  // The code differs between platforms, so the number and its text are taken from the running
  // system. The message wraps the raw error, which ends in a bracket of its own, in a second pair,
  // hence the two closing brackets.
  const SystemErrorCode code = ErrorCodes().sharingViolation;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, Text(F() / "c.g1l") + " is in use by another program (FileOpen Error! " +
                         Text(F() / "c.g1l") + " (" + std::to_string(code) + ": " +
                         ToUtf8(DescribeSystemError(code)) +
                         ")); nothing was done: split again once it has finished\n"
                         "split failed: no track written to " +
                         Text(F() / "out") + "\n");
  EXPECT_TRUE(fs::is_empty(F() / "out"));
}

}  // namespace
