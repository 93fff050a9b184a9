/*
 * Tests the trackcli commands from argument parsing to exit code against a full-size reference
 * container of 70 slots. The commands run in-process with a console that records their output and
 * a file system that can fail, or run a piece of code, at a chosen call; the last tests start the
 * built program instead. Results are checked by comparing the container with the reference plus
 * the streams expected in it. Tests share that container file, so one that needs the original
 * bytes again writes them anew, and a backup or journal left beside it would meet the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "JournalBytes.h"
#include "RunProgram.h"
#include "common/FolderPath.h"
#include "common/MappedContainer.h"
#include "common/SystemErrorText.h"
#include "common/Utf8.h"
#include "support/ExpectedSlotSizeReport.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/OutputText.h"
#include "support/PlatformTestSupport.h"
#include "support/RecordingConsole.h"
#include "support/RecordingMessageOwner.h"
#include "support/ReferenceContainer.h"
#include "support/ReferenceContainerSuite.h"
#include "support/SlotFiles.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "support/WindowPathFileSystem.h"
#include "trackcli/Console.h"
#include "trackcli/Journal.h"
#include "trackcli/TextFormat.h"
#include "trackcli/TrackCli.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "trackpatch/ImportMessageBoxes.h"
#include "tracksplit/ExportMessageBoxes.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Lines = std::vector<std::wstring>;

// "FileOpen Error! PATH (2: No such file or directory)".
std::wstring ErrorLine(const std::wstring& text, const std::wstring& path, SystemErrorCode code) {
  return text + L" " + path + L" (" + std::to_wstring(code) + L": " + DescribeSystemError(code) +
         L")";
}

// The console records wide text and the parser takes UTF-8, so a document with characters outside
// ASCII passes through the same conversion as the program's output.
nlohmann::json ParseJson(const std::wstring& text) {
  return ParseTrackcliDocument<nlohmann::json>(ToUtf8(text));
}

std::wstring Grouped(std::uint32_t slot) { return GroupedNumber(SlotSize(slot)); }

// The container is the one shared through ReferenceContainerSuite, while work is a folder of the
// test's own that holds the slot files. Here files passes calls on to the platform and logs them;
// tests that need a failure build a FaultInjectingFileSystem of their own, so that a fault set for
// one case cannot reach the next.
class TrackCliTest : public ReferenceContainerSuite {
 protected:
  TrackCliTest() : files(PlatformFileSystem()) {}

  static std::wstring Container() { return WindowText(ContainerPath()); }

  void PutStream(std::uint32_t slot, const Bytes& bytes) {
    WriteSlotFile(work.Path(), slot, bytes);
  }

  // Gives each run a fresh console, so console.out and console.err hold the last run alone. The
  // file system is not renewed: files.Log() grows over all runs of a test, and a check that a call
  // is absent holds for every run before it. Tests that prepare the console, or use another file
  // system, call RunTrackCli directly and set touched themselves where they work on the shared
  // container.
  int Run(const std::vector<std::wstring>& arguments) {
    touched = true;
    console = RecordingConsole();
    return RunTrackCli(arguments, files, console);
  }

  TempFolder work;
  FaultInjectingFileSystem files;
  RecordingConsole console;
};

// The cases fail in the parser, so names such as "a" and "b" need not exist. Each gives exactly
// one line on standard error, starting with the program's name, and nothing on standard output.
// The first case has no arguments at all, which is why the trace label tests for empty before it
// calls back().
TEST_F(TrackCliTest, AWrongCommandLineIsAUsageError) {
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"frob"},
      {L"-x"},
      {L"split", L"only-one"},
      {L"split", L"a", L"b", L"c"},
      {L"patch", L"--frob", L"a", L"b"},
      {L"split", L"--dry-run", L"a", L"b"},
      {L"sizes", L"extra"},
      {L"sizes", L"--format=csv"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(ToUtf8(arguments.empty() ? L"(none)" : arguments.back()));
    EXPECT_EQ(Run(arguments), kExitUsage);
    EXPECT_EQ(console.out, L"");
    const Lines err = SplitLines(console.err);
    ASSERT_EQ(err.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the tests below use it the same way.
    EXPECT_EQ(err[0].rfind(L"trackcli: ", 0), 0u) << ToUtf8(err[0]);
  }
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

// A script that asked for JSON gets its document however the line is wrong,
// so that standard output always parses; a line that names no command has
// no document.
TEST_F(TrackCliTest, AUsageErrorGivesItsDocumentWhenTheLineAskedForJson) {
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring err;
    const char* command;  // of the document; nullptr for none
    const char* problem;
  } cases[] = {
      {{L"patch", L"--json", L"--frob", L"C", L"F"},
       L"trackcli: unknown option '--frob' for patch (see trackcli patch --help)\n",
       "patch",
       "unknown option '--frob' for patch"},
      // --json counts after the option that stopped the parse, too.
      {{L"split", L"--frob", L"C", L"F", L"--json"},
       L"trackcli: unknown option '--frob' for split (see trackcli split --help)\n",
       "split",
       "unknown option '--frob' for split"},
      {{L"split", L"C", L"--json"},
       L"trackcli: split takes CONTAINER and FOLDER, 1 was given (see trackcli split --help)\n",
       "split",
       "split takes CONTAINER and FOLDER, 1 was given"},
      {{L"sizes", L"--json", L"extra"},
       L"trackcli: sizes takes no arguments, 1 was given (see trackcli sizes --help)\n",
       "sizes",
       "sizes takes no arguments, 1 was given"},
      {{L"sizes", L"--json", L"--format=csv"},
       L"trackcli: unknown option '--format=csv' for sizes (see trackcli sizes --help)\n",
       "sizes",
       "unknown option '--format=csv' for sizes"},
      {{L"patch", L"--json", L"--slots=", L"C", L"F"},
       L"trackcli: --slots needs a LIST (see trackcli patch --help)\n",
       "patch",
       "--slots needs a LIST"},
      {{L"patch", L"--slots", L"", L"--json", L"C", L"F"},
       L"trackcli: --slots needs a LIST (see trackcli patch --help)\n",
       "patch",
       "--slots needs a LIST"},
      {{L"sizes", L"--json", L"--slots"},
       L"trackcli: --slots needs a LIST (see trackcli sizes --help)\n",
       "sizes",
       "--slots needs a LIST"},
      {{L"restore", L"--json", L"--from=", L"C"},
       L"trackcli: --from needs a BACKUP (see trackcli restore --help)\n",
       "restore",
       "--from needs a BACKUP"},
      {{L"restore", L"--from", L"", L"--json", L"C"},
       L"trackcli: --from needs a BACKUP (see trackcli restore --help)\n",
       "restore",
       "--from needs a BACKUP"},
      {{L"restore", L"--json"},
       L"trackcli: restore takes CONTAINER, and slot numbers if only some (see trackcli restore "
       L"--help)\n",
       "restore",
       "restore takes CONTAINER, and slot numbers if only some"},
      {{L"restore", L"--json", L"C", L"3a"},
       L"trackcli: '3a' is not a slot number (see trackcli restore --help)\n",
       "restore",
       "'3a' is not a slot number"},
      {{L"restore", L"--json", L"C", L"1234567890"},
       L"trackcli: '1234567890' has too many digits for a slot number (see trackcli restore "
       L"--help)\n",
       "restore",
       "'1234567890' has too many digits for a slot number"},
      // recover takes no --dry-run, and the line asked for a document.
      {{L"recover", L"--json", L"--dry-run", L"C"},
       L"trackcli: unknown option '--dry-run' for recover (see trackcli recover --help)\n",
       "recover",
       "unknown option '--dry-run' for recover"},
      // A VALUE is no option, even one spelt "--" or "--json".
      {{L"patch", L"--slots", L"--", L"--json", L"C"},
       L"trackcli: patch takes CONTAINER and FOLDER, 1 was given (see trackcli patch --help)\n",
       "patch",
       "patch takes CONTAINER and FOLDER, 1 was given"},
      {{L"restore", L"--from", L"--json"},
       L"trackcli: restore takes CONTAINER, and slot numbers if only some (see trackcli restore "
       L"--help)\n",
       nullptr,
       nullptr},
      // Without --json, or with it only after "--", the line alone.
      {{L"patch", L"--slots=", L"C", L"F"},
       L"trackcli: --slots needs a LIST (see trackcli patch --help)\n",
       nullptr,
       nullptr},
      {{L"restore", L"--from=", L"C"},
       L"trackcli: --from needs a BACKUP (see trackcli restore --help)\n",
       nullptr,
       nullptr},
      {{L"restore", L"C", L"00000000012"},
       L"trackcli: '00000000012' has too many digits for a slot number (see trackcli restore "
       L"--help)\n",
       nullptr,
       nullptr},
      {{L"sizes", L"--", L"--json"},
       L"trackcli: sizes takes no arguments, 1 was given (see trackcli sizes --help)\n",
       nullptr,
       nullptr},
      // No command to name in a document.
      {{L"--json"},
       L"trackcli: unknown command '--json' (see trackcli --help)\n",
       nullptr,
       nullptr},
      {{L"frob", L"--json"},
       L"trackcli: unknown command 'frob' (see trackcli --help)\n",
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.err));
    const int status = Run(c.arguments);
    EXPECT_EQ(status, kExitUsage);
    EXPECT_EQ(console.err, c.err);
    if (c.command == nullptr) {
      EXPECT_EQ(console.out, L"");
      continue;
    }
    // One document and nothing else: parse refuses anything after it.
    const nlohmann::json document = ParseJson(console.out);
    // The whole document is compared, so an extra key fails too. The problem text is the error
    // line without the "trackcli: " in front and the hint at --help behind.
    EXPECT_EQ(document, (nlohmann::json{{"command", c.command},
                                        {"schema", "trackcli/1"},
                                        {"usage_error", c.problem},
                                        {"exit_status", 2}}));
    EXPECT_EQ(document["exit_status"], status);
  }
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

// Caught at the top, whichever command it stops: the line, and the document
// the line asked for, written once the failed text is gone.
TEST_F(TrackCliTest, AContainerThatCannotGrowStopsTheCommandWithALineAndItsDocument) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "lines");
    // Set up by hand because Run would replace the console and lose the flag set on the next line.
    console = RecordingConsole();
    console.throwOnFirstOut = true;
    const std::vector<std::wstring> arguments =
        json ? std::vector<std::wstring>{L"sizes", L"--json"} : std::vector<std::wstring>{L"sizes"};
    EXPECT_EQ(RunTrackCli(arguments, files, console), 1);
    EXPECT_EQ(console.err, L"trackcli: sizes stopped: out of memory (basic_string::_M_create)\n");
    if (json) {
      EXPECT_EQ(ParseJson(console.out),
                (nlohmann::json{{"command", "sizes"},
                                {"schema", "trackcli/1"},
                                {"allocation_failure", "out of memory (basic_string::_M_create)"},
                                {"exit_status", 1}}));
    } else {
      EXPECT_EQ(console.out, L"");
    }
  }
}

// Both answers end with success and leave standard error empty, even where the rest of the line is
// wrong. Only the beginning of each text is compared, so the option descriptions can change
// without touching this test; the version line is compared whole once, with both journal formats
// it names.
TEST_F(TrackCliTest, HelpAndVersionAnswerForTheProgramAndEachCommand) {
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring starts;
  } cases[] = {
      {{L"--help"}, L"Usage: trackcli COMMAND"},
      {{L"-h"}, L"Usage: trackcli COMMAND"},
      {{L"split", L"--help"}, L"Usage: trackcli split [--json] CONTAINER FOLDER"},
      // Help wins over what else is wrong on the line.
      {{L"patch", L"--frob", L"--help"}, L"Usage: trackcli patch [--dry-run] [--backup]"},
      {{L"sizes", L"--help"}, L"Usage: trackcli sizes"},
      {{L"--version"}, L"trackcli 1.1.0 (writes journal format 2; recovers formats 1 and 2)\n"},
      {{L"patch", L"--version"}, L"trackcli 1.1.0 (writes journal format 2;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments.back()));
    EXPECT_EQ(Run(c.arguments), kExitSuccess);
    EXPECT_EQ(console.out.rfind(c.starts, 0), 0u) << ToUtf8(console.out);
    EXPECT_EQ(console.err, L"");
  }
}

// Slots are numbered from 1 and the arrays start at 0, so entry 54 is slot 55 in the lines, in the
// document and in SlotOffsets alike. The plain form has one "number size" pair a line,
// --format=text gives the report kept in kExpectedSlotSizeReport, and --json adds the container's
// size and each slot's start.
TEST_F(TrackCliTest, SizesListsOneSlotALineOrTheWindowsTextOrJson) {
  EXPECT_EQ(Run({L"sizes"}), kExitSuccess);
  const Lines lines = SplitLines(console.out);
  ASSERT_EQ(lines.size(), 70u);
  EXPECT_EQ(lines[0], L"1 1555791");
  EXPECT_EQ(lines[54], L"55 3079427");
  EXPECT_EQ(lines[69], L"70 4176072");
  EXPECT_EQ(console.out.back(), L'\n');

  EXPECT_EQ(Run({L"sizes", L"--format=text"}), kExitSuccess);
  EXPECT_EQ(console.out, kExpectedSlotSizeReport);
  EXPECT_EQ(console.err, L"");

  EXPECT_EQ(Run({L"sizes", L"--json"}), kExitSuccess);
  const nlohmann::json document = ParseJson(console.out);
  EXPECT_EQ(document["command"], "sizes");
  EXPECT_EQ(document["container_size"], ExpectedContainerSize);
  ASSERT_EQ(document["slots"].size(), 70u);
  EXPECT_EQ(document["slots"][54]["number"], 55);
  EXPECT_EQ(document["slots"][54]["start"], SlotOffsets[54]);
  EXPECT_EQ(document["slots"][54]["size"], 3079427);
  EXPECT_EQ(document["exit_status"], 0);
}

// Splits the same container twice, once through the command and once through ExportContainer, and
// compares the list and three tracks byte for byte, so the two ways cannot drift apart unnoticed.
// The numbers fit together: the container has 161,697,584 bytes, slot 1 starts at 0x130, which is
// 304, and the 161,697,280 bytes left are the total written. Since the slots follow each other
// without a gap, the end of track 37 is the start of track 38, SlotOffsets[37].
TEST_F(TrackCliTest, SplitWritesWhatTheExporterWritesAndSaysSo) {
  fs::create_directories(work.Path() / "cli");
  fs::create_directories(work.Path() / "window");
  const std::wstring folder = work.Text("cli");
  EXPECT_EQ(Run({L"split", Container(), folder}), kExitSuccess);
  EXPECT_EQ(console.err, L"");
  const Lines lines = SplitLines(console.out);
  ASSERT_EQ(lines.size(), 71u);
  EXPECT_EQ(lines[0], L"1.kvs  00000130  " + Grouped(1) + L" bytes");
  EXPECT_EQ(lines[69], L"70.kvs  09639668  " + Grouped(70) + L" bytes");
  EXPECT_EQ(lines[70], L"70 tracks, 161,697,280 bytes written to " + folder);

  RecordingMessageOwner owner;
  ExportContainer(WindowPathFileSystem(), owner, Container(), [&] { return work.Text("window"); });
  // A message shown by the exporter would mean it had failed, and comparing its files would then
  // say nothing about the command.
  ASSERT_TRUE(owner.shown.empty());
  for (const std::string name : {"bgmlist.txt", "1.kvs", "37.kvs", "70.kvs"}) {
    EXPECT_EQ(ReadBytes(work.Path() / "cli" / name), ReadBytes(work.Path() / "window" / name))
        << name;
  }
  EXPECT_EQ(ReadBytes(work.Path() / "cli" / "37.kvs"), ReferenceSlot(37));

  // The folder already holds the tracks of the first run: split writes over them without an error.
  EXPECT_EQ(Run({L"split", L"--json", Container(), folder}), kExitSuccess);
  EXPECT_EQ(console.err, L"");
  const nlohmann::json document = ParseJson(console.out);
  ASSERT_EQ(document["tracks"].size(), 70u);
  const nlohmann::json& track = document["tracks"][36];
  EXPECT_EQ(track["number"], 37);
  EXPECT_EQ(track["start"], SlotOffsets[36]);
  EXPECT_EQ(track["end"], SlotOffsets[37]);
  EXPECT_EQ(track["size"], SlotSize(37));
  EXPECT_EQ(track["file"], ToUtf8(EnsureTrailingSeparator(folder) + L"37.kvs"));
  EXPECT_EQ(document["list"]["file"], ToUtf8(EnsureTrailingSeparator(folder) + L"bgmlist.txt"));
  EXPECT_EQ(document["totals"]["bytes_written"], 161697280);
  EXPECT_TRUE(document["failures"].empty());
  EXPECT_EQ(document["exit_status"], 0);
}

// Split works track by track and keeps what it has finished. With track 3 failing, tracks 1 and 2
// stay and the summary counts their sizes; the exit code still says failure. A track that could
// not be created gets one error line. One that was created but not written gets a second line,
// because its part has to be removed again. If the container cannot be opened at all, the summary
// reads "failed" instead of "incomplete".
TEST_F(TrackCliTest, SplitFailuresNameTheirFileAndEndWithExitCodeOne) {
  const std::wstring prefix = EnsureTrailingSeparator(work.Text());
  const std::wstring summary2 = L"split incomplete: 2 tracks, " +
                                GroupedNumber(SlotSize(1) + SlotSize(2)) + L" bytes written to " +
                                work.Text();
  const struct {
    const char* name;
    Call call;  // fails with 112 for the file named, if any
    const wchar_t* file;
    std::wstring container;
    std::wstring folder;
    Lines err;
  } cases[] = {
      {"missing container",
       Call::QuerySize,
       nullptr,
       work.Text("missing.g1l"),
       work.Text(),
       {ErrorLine(L"FileOpen Error!", work.Text("missing.g1l"), ErrorCodes().fileNotFound),
        L"split failed: no track written to " + work.Text()}},
      // Tracks 1 and 2 are written before 3.kvs cannot be made.
      {"track 3 not created",
       Call::CreateOutput,
       L"3.kvs",
       Container(),
       work.Text(),
       {ErrorLine(L"FileCreate Error!", prefix + L"3.kvs", 112), summary2}},
      {"track 3 not written",
       Call::Write,
       L"3.kvs",
       Container(),
       work.Text(),
       {ErrorLine(L"FileWrite Error!", prefix + L"3.kvs", 112),
        prefix + L"3.kvs: not written, the part written was removed", summary2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem faulty(PlatformFileSystem());
    // The missing container needs no injected fault: the platform itself refuses to open it.
    if (c.file != nullptr) {
      faulty.FailPath(c.call, c.file, 112);
    }
    RecordingConsole output;
    EXPECT_EQ(RunTrackCli({L"split", c.container, c.folder}, faulty, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err), c.err);
    // Holds for both faults: either the file was never made, or the part written was taken away,
    // so no short 3.kvs can be mistaken for a track.
    EXPECT_FALSE(fs::exists(work.Path() / "3.kvs"));
    EXPECT_TRUE(faulty.Outstanding().empty());
  }
}

// A container without one KOVS marker has no track to write, so it is an error rather than a split
// into zero files, and the message goes to standard error alone.
TEST_F(TrackCliTest, SplitRefusesAContainerWithoutStreams) {
  const fs::path plain = work.Path() / "plain.g1l";
  WriteBytes(plain, AsciiBytes("no marker in here"));
  EXPECT_EQ(Run({L"split", WindowText(plain), work.Text()}), kExitFailure);
  EXPECT_EQ(console.out, L"");
  EXPECT_EQ(console.err, WindowText(plain) + L": no KOVS marker found, nothing written\n");
}

// Five slot files cover the outcomes: 55 is five bytes short of its slot, 70 fills its slot
// exactly, 7 is empty, 12 is 1,234 bytes too long and 5 is held by someone else. A file that
// cannot be used does not stop the others, so two slots are replaced and the exit code is still
// failure. Problems go to standard error and results to standard output, both in slot order,
// whatever order the files were made in.
TEST_F(TrackCliTest, PatchReportsEverySlotOnceInTheOrderThingsHappen) {
  const std::wstring prefix = EnsureTrailingSeparator(work.Text());
  const Bytes fitting = ReplacementStream(SlotSize(55) - 5, 1);
  PutStream(55, fitting);
  PutStream(7, {});
  PutStream(12, ReplacementStream(SlotSize(12) + 1234));
  const Bytes whole = ReplacementStream(SlotSize(70), 7);
  PutStream(70, whole);
  // The lock is returned out of the lambda and kept until the test ends, so 5.kvs is unreadable
  // for the second run as well. The file has to be written first, since it could not be written
  // once held.
  const auto holder = [&] {
    PutStream(5, ReplacementStream(10));
    return HoldExclusively(work.Path() / "5.kvs");
  }();
  EXPECT_EQ(Run({L"patch", Container(), work.Text()}), kExitFailure);
  // Every slot file is looked at before the container changes.
  EXPECT_EQ(
      SplitLines(console.err),
      (Lines{
          L"slot 5: " +
              ErrorLine(L"FileOpen Error!", prefix + L"5.kvs", ErrorCodes().sharingViolation) +
              L"; not imported",
          L"slot 7: " + prefix + L"7.kvs is empty; not imported",
          L"slot 12: " + prefix + L"12.kvs is " + GroupedNumber(SlotSize(12) + 1234) +
              L" bytes, 1,234 more than the slot holds (" + Grouped(12) + L"); not imported",
          L"patch incomplete: 2 slots replaced in " + Container() + L", 3 slot files not imported",
      }));
  // The 65 are the 70 slots less the five that have a file, used or not: 4 + 1 + 4 + 42 + 14 in
  // the ranges listed. A file that was not imported does not count as missing.
  EXPECT_EQ(SplitLines(console.out),
            (Lines{
                L"slot 55: replaced, " + GroupedNumber(SlotSize(55) - 5) + L" of " + Grouped(55) +
                    L" bytes",
                L"slot 70: replaced, " + Grouped(70) + L" of " + Grouped(70) + L" bytes",
                L"65 slots without a file: 1-4, 6, 8-11, 13-54, 56-69",
            }));
  // Slot 55 got a stream five bytes shorter than itself; the reference bytes are expected in those
  // last five, so patch leaves the rest of a slot as it was.
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(55, fitting), AtSlot(70, whole)}), "");

  // From the original again: slots that hold their files already are not written.
  WriteReferenceContainer(ContainerPath());
  EXPECT_EQ(Run({L"patch", L"--json", Container(), work.Text()}), kExitFailure);
  const nlohmann::json document = ParseJson(console.out);
  ASSERT_EQ(document["slots"].size(), 70u);
  const struct {
    std::uint32_t slot;
    const char* outcome;
  } outcomes[] = {{1, "no-file"},    {5, "unreadable"}, {7, "empty"},
                  {12, "too-large"}, {55, "replaced"},  {70, "replaced"}};
  for (const auto& o : outcomes) {
    const nlohmann::json& slot = document["slots"][o.slot - 1];
    EXPECT_EQ(slot["number"], o.slot);
    EXPECT_EQ(slot["outcome"], o.outcome) << o.slot;
    EXPECT_EQ(slot["slot_size"], SlotSize(o.slot));
  }
  EXPECT_EQ(document["slots"][4]["failure"]["code"], ErrorCodes().sharingViolation);
  EXPECT_EQ(document["slots"][11]["stream_size"], SlotSize(12) + 1234);
  EXPECT_EQ(document["totals"]["replaced"], 2);
  EXPECT_EQ(document["totals"]["not_imported"], 3);
  EXPECT_EQ(document["totals"]["without_file"], 65);
  // The container was flushed for the two slots that were written, although the exit status is 1
  // because of the other three.
  EXPECT_EQ(document["flushed"], true);
  EXPECT_EQ(document["exit_status"], 1);
}

// The counterpart to the mixed case: when every file found was used, the summary goes to standard
// output, standard error stays empty and the exit code is 0. Slots without a file are no failure.
TEST_F(TrackCliTest, APatchWhereEverythingFitsSucceeds) {
  const Bytes stream = ReplacementStream(4096, 2);
  PutStream(2, stream);
  EXPECT_EQ(Run({L"patch", Container(), work.Text()}), kExitSuccess);
  EXPECT_EQ(console.err, L"");
  EXPECT_EQ(SplitLines(console.out),
            (Lines{L"slot 2: replaced, 4,096 of " + Grouped(2) + L" bytes",
                   L"69 slots without a file: 1, 3-70", L"1 slot replaced in " + Container()}));
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(2, stream)}), "");
}

// A file that looks like a slot file but is not used is worth a line, since a mistyped name would
// otherwise pass as a slot without a file. It does not change the exit code and does not go to
// standard error. The stream in 55.kvs makes sure there is a real slot file beside them.
TEST_F(TrackCliTest, NamesThatLookLikeSlotFilesButAreNotAreListedAsIgnored) {
  const Bytes stream = ReplacementStream(100, 6);
  PutStream(55, stream);
  for (const char* name : {"055.kvs", "0.kvs", "71.kvs", "55.KVS", "55.kvs.bak", "notes.txt"}) {
    WriteBytes(work.Path() / name, ReplacementStream(10, 9));
  }
  EXPECT_EQ(Run({L"patch", Container(), work.Text()}), kExitSuccess);
  Lines expected = {
      L"ignored 0.kvs: there is no slot 0 (the slots are 1 to 70)",
      L"ignored 055.kvs: a leading zero (slot 55's file is 55.kvs)",
  };
  // Where names differ only in case, 55.KVS is slot 55's file itself.
  std::size_t named55 = 0;
  for (const auto& entry : fs::directory_iterator(work.Path())) {
    named55 += entry.path().filename() == "55.kvs" || entry.path().filename() == "55.KVS";
  }
  // Two entries mean the folder tells the two names apart. With one, writing 55.KVS went into
  // 55.kvs itself, and there is no extra name to list.
  if (named55 == 2) {
    expected.push_back(
        L"ignored 55.KVS: the extension is not .kvs in lower case (slot 55's file is 55.kvs)");
  }
  expected.push_back(L"ignored 71.kvs: there is no slot 71 (the slots are 1 to 70)");
  const Lines out = SplitLines(console.out);
  // Only as many lines as expected are compared; the slot results and the summary that follow are
  // covered by other tests.
  EXPECT_EQ(Lines(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(console.err, L"");
}

// A dry run has to predict the patch, its exit code included: slot 2 fits, slot 3 is one byte too
// long, so the first run fails just as the patch would. Without 3.kvs the same command succeeds,
// and the summary moves from standard error to standard output. The container is compared after
// both runs, and the log must show no flush of the mapped view.
TEST_F(TrackCliTest, ADryRunReportsAndWritesNothing) {
  PutStream(2, ReplacementStream(4096, 2));
  PutStream(3, ReplacementStream(SlotSize(3) + 1));
  EXPECT_EQ(Run({L"patch", L"--dry-run", Container(), work.Text()}), kExitFailure);
  EXPECT_EQ(SplitLines(console.out),
            (Lines{L"slot 2: would be replaced, 4,096 of " + Grouped(2) + L" bytes",
                   L"68 slots without a file: 1, 4-70"}));
  EXPECT_EQ(SplitLines(console.err),
            (Lines{L"slot 3: " + EnsureTrailingSeparator(work.Text()) + L"3.kvs is " +
                       GroupedNumber(SlotSize(3) + 1) + L" bytes, 1 more than the slot holds (" +
                       Grouped(3) + L"); not imported",
                   L"dry run: 1 slot would be replaced in " + Container() +
                       L", 1 slot file would not be imported; nothing written"}));
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  // No flush and no write-back: the container is mapped copy-on-write.
  for (const std::string& entry : files.Log()) {
    EXPECT_NE(entry, "FlushView");
  }

  fs::remove(work.Path() / "3.kvs");
  // The option stands between the operands here, where the first run had it in front: both places
  // are accepted.
  EXPECT_EQ(Run({L"patch", Container(), L"--dry-run", work.Text()}), kExitSuccess);
  EXPECT_EQ(SplitLines(console.out).back(),
            L"dry run: 1 slot would be replaced in " + Container() + L"; nothing written");
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");

  EXPECT_EQ(Run({L"patch", L"--dry-run", L"--json", Container(), work.Text()}), kExitSuccess);
  const nlohmann::json document = ParseJson(console.out);
  EXPECT_EQ(document["dry_run"], true);
  EXPECT_EQ(document["slots"][1]["outcome"], "would-be-replaced");
  EXPECT_EQ(document["flushed"], false);
  EXPECT_EQ(document["exit_status"], 0);
}

// A dry run that opened the container for reading only would succeed on a file the patch cannot
// write, and so promise too much. Both runs have to stop with the same error on the same path. The
// test works on a copy, so the shared container never becomes read-only, and it is skipped where
// the system does not let the file be protected.
TEST_F(TrackCliTest, ADryRunFailsAsThePatchDoesOnAContainerThatCannotBeWritten) {
  const fs::path copy = work.Path() / "readonly.g1l";
  fs::copy_file(ContainerPath(), copy);
  // Held to the end of the test, so that both runs meet the same protected file.
  const auto immutable = MakeImmutable(copy);
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file read-only for root here";
  }
  PutStream(9, ReplacementStream(99));
  EXPECT_EQ(Run({L"patch", WindowText(copy), work.Text()}), kExitFailure);
  const std::wstring refused = L"FileOpen Error! " + WindowText(copy) + L" (";
  EXPECT_EQ(SplitLines(console.err).at(0).rfind(refused, 0), 0u);
  EXPECT_EQ(Run({L"patch", L"--dry-run", WindowText(copy), work.Text()}), kExitFailure);
  EXPECT_EQ(SplitLines(console.err).at(0).rfind(refused, 0), 0u);
  EXPECT_EQ(DifferenceFromReference(copy), "");
}

// The backup has to be the container from before the patch: it equals the reference, while the
// container itself differs at slot 40. A second backup is refused instead of replacing the first,
// because by then the container may be patched already and the only copy of the original bytes
// would be lost. The dry run refuses in the same way, so it does not promise a patch that would
// stop at its backup.
TEST_F(TrackCliTest, ABackupHoldsTheContainerAsItWas) {
  const Bytes stream = ReplacementStream(777, 3);
  PutStream(40, stream);
  EXPECT_EQ(Run({L"patch", L"--backup", Container(), work.Text()}), kExitSuccess);
  EXPECT_EQ(console.err, L"");
  EXPECT_EQ(SplitLines(console.out).at(0),
            L"backup written to " + Container() + L".bak (161,697,584 bytes)");
  const fs::path backup = shared->Path() / "BGMLink.g1l.bak";
  EXPECT_EQ(DifferenceFromReference(backup), "");
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(40, stream)}), "");
  const auto& log = files.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "FlushFile"), log.end());

  // A second backup would overwrite the first: refused, nothing written.
  WriteReferenceContainer(ContainerPath());
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "patch");
    std::vector<std::wstring> arguments = {L"patch", L"--backup", Container(), work.Text()};
    if (dryRun) {
      // Position 1 is just behind the command name, which has to stay first.
      arguments.insert(arguments.begin() + 1, L"--dry-run");
    }
    EXPECT_EQ(Run(arguments), kExitFailure);
    EXPECT_EQ(console.out, L"");
    const Lines err = SplitLines(console.err);
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1],
              (dryRun ? L"dry run failed: " : L"patch failed: ") + Container() + L" is unchanged");
  }
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  EXPECT_EQ(DifferenceFromReference(backup), "");
  // The backup lies beside the shared container, not in the test's own folder, and would make the
  // next test that asks for one fail.
  fs::remove(backup);
}

// The three faults follow the steps of a backup: the bytes are written to .bak.partial, the file
// is flushed, and only then is it renamed to .bak. A failure at any step leaves neither name
// behind and stops the patch before the container changes. The rename must not replace an existing
// file, so its error names the final .bak, while the other two name the partial file.
TEST_F(TrackCliTest, ABackupThatCannotBeWrittenWholeIsRemovedAndStopsThePatch) {
  PutStream(40, ReplacementStream(777, 3));
  const fs::path backup = shared->Path() / "BGMLink.g1l.bak";
  const struct {
    Call call;
    const wchar_t* text;
    const wchar_t* file;
  } cases[] = {{Call::Write, L"FileWrite Error!", L".bak.partial"},
               {Call::FlushFile, L"FlushFileBuffers Error!", L".bak.partial"},
               {Call::RenameNoReplace, L"MoveFile Error!", L".bak"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    FaultInjectingFileSystem faulty(PlatformFileSystem());
    // Fails the first call of its kind. For the flush, the expected line names the partial backup,
    // so the backup is flushed before the journal or the container.
    faulty.FailCall(c.call, 1, 112);
    RecordingConsole output;
    EXPECT_EQ(RunTrackCli({L"patch", L"--backup", Container(), work.Text()}, faulty, output),
              kExitFailure);
    EXPECT_EQ(SplitLines(output.err),
              (Lines{ErrorLine(c.text, Container() + c.file, 112) + L": no backup made",
                     L"patch failed: " + Container() + L" is unchanged"}));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.bak.partial"));
    EXPECT_TRUE(faulty.Outstanding().empty());
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  }
}

// A mistyped folder costs no backup and changes nothing.
TEST_F(TrackCliTest, OperandsAreCheckedBeforeAnythingIsDone) {
  WriteBytes(work.Path() / "a-file", AsciiBytes("x"));
  fs::create_directories(work.Path() / "a-folder");
  const struct {
    const char* name;
    std::wstring container;
    std::wstring folder;
    std::wstring starts;
    std::wstring ends;
  } cases[] = {
      {"missing folder", Container(), work.Text("missing"),
       L"FileOpen Error! " + work.Text("missing") + L" (", L": no such folder"},
      {"empty folder", Container(), L"", L"FileOpen Error!  (", L": no such folder"},
      {"a file as the folder", Container(), work.Text("a-file"), work.Text("a-file"),
       L": not a folder"},
      {"a folder as the container", work.Text("a-folder"), work.Text(), work.Text("a-folder"),
       L": a folder, not a container file"},
  };
  const fs::path backup = shared->Path() / "BGMLink.g1l.bak";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"patch", L"--backup", c.container, c.folder},
          std::vector<std::wstring>{L"split", c.container, c.folder}}) {
      EXPECT_EQ(Run(arguments), kExitFailure);
      const Lines err = SplitLines(console.err);
      ASSERT_EQ(err.size(), 2u) << ToUtf8(console.err);
      EXPECT_EQ(err[0].rfind(c.starts, 0), 0u) << ToUtf8(err[0]);
      // Compares the end of the line. The shorter of the two lengths is subtracted so that a line
      // shorter than the expected ending gives a failed comparison and not a position below zero.
      EXPECT_EQ(err[0].substr(err[0].size() - std::min(err[0].size(), c.ends.size())), c.ends);
      EXPECT_EQ(console.out, L"");
    }
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  }
}

// A backup cut off by a kill lies under its partial name only; the next
// backup replaces it.
TEST_F(TrackCliTest, ALeftOverPartialBackupDoesNotBlockTheNextOne) {
  const fs::path partial = shared->Path() / "BGMLink.g1l.bak.partial";
  WriteBytes(partial, AsciiBytes("cut off"));
  PutStream(40, ReplacementStream(777, 3));
  EXPECT_EQ(Run({L"patch", L"--backup", Container(), work.Text()}), kExitSuccess)
      << ToUtf8(console.err);
  const fs::path backup = shared->Path() / "BGMLink.g1l.bak";
  EXPECT_EQ(DifferenceFromReference(backup), "");
  EXPECT_FALSE(fs::exists(partial));
  fs::remove(backup);
}

// The dry run fails where the backup would: a folder that takes no new file.
TEST_F(TrackCliTest, ADryRunWithBackupChecksThatTheFolderTakesIt) {
  const fs::path folder = work.Path() / "locked";
  fs::create_directories(folder);
  const fs::path container = folder / "BGMLink.g1l";
  fs::copy_file(ContainerPath(), container);
  const auto immutable = MakeImmutable(folder);
  if (!immutable) {
    GTEST_SKIP() << "cannot make a folder unwritable for root here";
  }
  PutStream(9, ReplacementStream(99));
  EXPECT_EQ(Run({L"patch", L"--dry-run", L"--backup", WindowText(container), work.Text()}),
            kExitFailure);
  const Lines err = SplitLines(console.err);
  ASSERT_EQ(err.size(), 2u) << ToUtf8(console.err);
  EXPECT_EQ(err[0].rfind(L"FileCreate Error! " + WindowText(container) + L".bak.partial (", 0), 0u)
      << ToUtf8(err[0]);
  EXPECT_EQ(err[1], L"dry run failed: " + WindowText(container) + L" is unchanged");
}

// Without --slots the built-in table applies, and its offsets are right for one container size
// only. Any other size is refused before a byte is written, since streams would otherwise land in
// the wrong places. Both sizes are given, so the reader can tell a wrong file from a cut one.
TEST_F(TrackCliTest, AContainerOfTheWrongSizeIsRefusedWithBothSizes) {
  const fs::path shortFile = work.Path() / "short.g1l";
  WriteBytes(shortFile, AsciiBytes("KOVS"));
  EXPECT_EQ(Run({L"patch", WindowText(shortFile), work.Text()}), kExitFailure);
  EXPECT_EQ(
      SplitLines(console.err),
      (Lines{WindowText(shortFile) +
                 L": 4 bytes, but the built-in slot table is for a container of 161,697,584 bytes "
                 L"(文件大小效验失败!)",
             L"patch failed: " + WindowText(shortFile) + L" is unchanged"}));
}

// A patch that cannot finish leaves its journal; recover puts the container
// back as it was, and no patch runs until then.
TEST_F(TrackCliTest, ACutOffPatchIsUndoneByRecover) {
  const std::wstring journal = Container() + L".journal";
  PutStream(1, ReplacementStream(10, 1));
  PutStream(70, ReplacementStream(SlotSize(70), 2));
  const struct {
    const char* name;
    Call call;
    const wchar_t* line;
  } cases[] = {{"file flush", Call::FlushFile, L"FlushFileBuffers Error! "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left it patched, which the patch would find in place.
    WriteReferenceContainer(ContainerPath());
    FaultInjectingFileSystem faulty(PlatformFileSystem());
    // The fault is for the container's own flush. The journal's flush has to pass, as the expected
    // message says that the journal holds the original bytes.
    faulty.FailPath(c.call, L"BGMLink.g1l", 112);
    RecordingConsole output;
    touched = true;
    EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, faulty, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err),
              (Lines{ErrorLine(std::wstring(c.line, wcslen(c.line) - 1), Container(), 112),
                     L"patch failed: " + Container() +
                         L" may be partly changed; its journal holds the original bytes: run "
                         L"trackcli recover " +
                         Container()}));
    ASSERT_TRUE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));

    // Both forms use the fixture's file system, which has no fault: it is the journal that stops
    // them.
    for (const bool dryRun : {false, true}) {
      EXPECT_EQ(
          Run(dryRun ? std::vector<std::wstring>{L"patch", L"--dry-run", Container(), work.Text()}
                     : std::vector<std::wstring>{L"patch", Container(), work.Text()}),
          kExitFailure);
      EXPECT_EQ(SplitLines(console.err).at(0), journal + L": an earlier patch of " + Container() +
                                                   L" was cut off; run trackcli recover " +
                                                   Container() + L" first");
    }

    // Every byte was copied before the flush failed: recover flushes the
    // patched container and lets the journal go.
    EXPECT_EQ(Run({L"recover", Container()}), kExitSuccess) << ToUtf8(console.err);
    EXPECT_EQ(console.out, L"the patch recorded in " + journal + L" had finished: " + Container() +
                               L" is fully patched, nothing was undone; the journal is removed\n");
    EXPECT_EQ(
        DifferenceFromReference(ContainerPath(), {AtSlot(1, ReplacementStream(10, 1)),
                                                  AtSlot(70, ReplacementStream(SlotSize(70), 2))}),
        "");
    EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
    EXPECT_EQ(Run({L"recover", Container()}), kExitSuccess);
    EXPECT_EQ(console.out, L"no journal beside " + Container() + L": nothing to recover\n");
  }
}

// All three faults strike while the container still holds its old bytes: the journal cannot be
// created, cannot be flushed, or the container's blocks cannot be reserved. The patch must not
// start in any of them, because without a complete journal it could not be undone. It ends with
// the container unchanged and no journal, so a later patch is not told to run recover first.
TEST_F(TrackCliTest, AJournalThatCannotBeMadeStopsThePatchUnchanged) {
  PutStream(3, ReplacementStream(10, 1));
  const struct {
    const char* name;
    Call call;
    std::wstring file;
    std::wstring line;
  } cases[] = {
      {"journal not created", Call::CreateNew, L"BGMLink.g1l.journal",
       ErrorLine(L"FileCreate Error!", Container() + L".journal", 28)},
      {"journal not flushed", Call::FlushFile, L"BGMLink.g1l.journal",
       ErrorLine(L"FlushFileBuffers Error!", Container() + L".journal", 28)},
      {"no room for the slots", Call::Allocate, L"BGMLink.g1l",
       ErrorLine(L"FileAllocate Error!", Container(), 28)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem faulty(PlatformFileSystem());
    faulty.FailPath(c.call, c.file, 28);
    RecordingConsole output;
    touched = true;
    EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, faulty, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err),
              (Lines{c.line, L"patch failed: " + Container() + L" is unchanged"}));
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
    EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
    EXPECT_TRUE(faulty.Outstanding().empty());
  }
}

// With threads for the reads, the blocks are reserved on one of their own
// while the journal is written: a reservation that fails then stops the
// patch as if it had come first, the journal made meanwhile removed.
TEST_F(TrackCliTest, AReservationThatFailsBesideTheJournalLeavesNoJournal) {
  PutStream(3, ReplacementStream(10000, 1));
  const std::wstring journal = Container() + L".journal";
  const struct {
    const char* name;
    bool removalFails;
    Lines err;
  } cases[] = {
      {"the journal removed",
       false,
       {ErrorLine(L"FileAllocate Error!", Container(), 28),
        L"patch failed: " + Container() + L" is unchanged"}},
      {"the journal cannot be removed",
       true,
       {ErrorLine(L"FileAllocate Error!", Container(), 28),
        ErrorLine(L"DeleteFile Error!", journal, 5),
        L"patch failed: " + Container() + L" is unchanged"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case leaves its journal behind on purpose, so it is cleared before each case and
    // again after the loop.
    fs::remove(shared->Path() / "BGMLink.g1l.journal");
    FaultInjectingFileSystem faulty(PlatformFileSystem());
    // More than one thread is what makes the reservation run beside the journal; the check of the
    // log below makes sure that the journal was created in this order of events.
    faulty.ReadOnThreads(4);
    faulty.FailPath(Call::Allocate, L"BGMLink.g1l", 28);
    if (c.removalFails) {
      faulty.FailPath(Call::RemoveFile, L"BGMLink.g1l.journal", 5);
    }
    RecordingConsole output;
    touched = true;
    EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, faulty, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err), c.err);
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
    // The journal was made beside the reservation.
    const std::vector<std::string>& log = faulty.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& entry) {
      return entry.rfind("CreateNew f", 0) == 0;
    }));
    EXPECT_EQ(fs::exists(shared->Path() / "BGMLink.g1l.journal"), c.removalFails);
    EXPECT_TRUE(faulty.Outstanding().empty());
  }
  fs::remove(shared->Path() / "BGMLink.g1l.journal");
}

// The journal reads each slot file again, beside the slot's original bytes,
// for the checksums of what the copy will write: another program's change
// in between stops the patch there, before anything changed, and leaves no
// journal.
TEST_F(TrackCliTest, ASlotFileChangedBeforeTheJournalIsWrittenStopsThePatchUnchanged) {
#ifdef _WIN32
  GTEST_SKIP() << "the patch holds the slot file without sharing here";
#endif
  const fs::path file = work.Path() / "3.kvs";
  const std::wstring path = EnsureTrailingSeparator(work.Text()) + L"3.kvs";
  const struct {
    const char* name;
    Call call;
    std::function<void()> change;
    std::wstring line;
  } cases[] = {
      // Its check read one page of it; the journal's read is the second.
      {"shrunk", Call::ReadAt, [&] { fs::resize_file(file, 100); },
       ErrorLine(L"FileRead Error!", path, ErrorCodes().shortRead)},
      {"replaced by another file", Call::OpenExisting,
       [&] {
         WriteBytes(work.Path() / "other", ReplacementStream(10000, 1));
         fs::rename(work.Path() / "other", file);
       },
       L"slot 3: " + path +
           L" changed after it was checked; the patch stopped there; not imported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, since the change made in the case before left 3.kvs shrunk.
    PutStream(1, ReplacementStream(5000, 2));
    PutStream(3, ReplacementStream(10000, 1));
    FaultInjectingFileSystem changing(PlatformFileSystem());
    // The change runs just before the second call of this kind on 3.kvs: the first belongs to the
    // check, the second to the journal. A different number of reads or opens in the check would
    // move the change to another moment.
    changing.BeforeCall(c.call, L"3.kvs", 2, c.change);
    RecordingConsole output;
    touched = true;
    EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, changing, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err),
              (Lines{c.line, L"patch failed: " + Container() + L" is unchanged"}));
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
    EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
    EXPECT_TRUE(changing.Outstanding().empty());
  }
}

// Slot files that are one file (hard links, as a mod manager deploys) are
// opened one after another, each alone, as if they were several: the lock
// of one must not make another unreadable while it is checked, nor while the
// journal reads it.
TEST_F(TrackCliTest, SlotFilesThatAreOneFileArePatchedAsSeveral) {
  const Bytes first = ReferenceSlot(3);
  const struct {
    const char* name;
    Bytes bytes;                        // 3.kvs
    std::vector<std::uint32_t> others;  // the slots whose files are 3.kvs too
    bool slot3Holds;
  } cases[] = {
      {"slot 3 holds it already", Bytes(first.begin(), first.begin() + 1000), {5}, true},
      {"every slot is written", ReplacementStream(10000, 1), {5, 6}, false},
  };
  const std::wstring prefix = EnsureTrailingSeparator(work.Text());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteReferenceContainer(ContainerPath());
    PutStream(3, c.bytes);
    std::vector<Patch> patches = {AtSlot(3, c.bytes)};
    Lines expected = {c.slot3Holds ? L"slot 3: already holds " + prefix + L"3.kvs; nothing written"
                                   : L"slot 3: replaced, " + GroupedNumber(c.bytes.size()) +
                                         L" of " + Grouped(3) + L" bytes"};
    for (const std::uint32_t slot : c.others) {
      const fs::path name = work.Path() / (std::to_string(slot) + ".kvs");
      // A hard link cannot be made over an existing name, and the round before left one for slot
      // 5.
      fs::remove(name);
      fs::create_hard_link(work.Path() / "3.kvs", name);
      patches.push_back(AtSlot(slot, c.bytes));
      expected.push_back(L"slot " + std::to_wstring(slot) + L": replaced, " +
                         GroupedNumber(c.bytes.size()) + L" of " + Grouped(slot) + L" bytes");
    }
    EXPECT_EQ(Run({L"patch", Container(), work.Text()}), kExitSuccess) << ToUtf8(console.err);
    EXPECT_EQ(console.err, L"");
    // Then the slots without a file and the totals.
    const Lines out = SplitLines(console.out);
    // Checked first, because the lines are cut out of the output by the expected count.
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(Lines(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(DifferenceFromReference(ContainerPath(), patches), "");
    EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
    EXPECT_TRUE(files.Outstanding().empty());
  }
}

// The copy opens the slot files a batch at a time: another program's change
// to one in the middle of a batch, once the journal is complete, stops the
// copy at that slot as it would stop it at the first, the slots before it
// written whole and said so, the rest original, and recover puts back the
// container as it was; a file that only grew still gives the bytes checked.
TEST_F(TrackCliTest, ASlotFileChangedInTheMiddleOfTheCopyStopsItAtThatSlot) {
#ifdef _WIN32
  GTEST_SKIP() << "the patch holds the slot file without sharing here";
#endif
  constexpr std::size_t kStreamSize = 9000;
  const std::wstring prefix = EnsureTrailingSeparator(work.Text());
  const auto file = [&](std::uint32_t slot) {
    return work.Path() / (std::to_string(slot) + ".kvs");
  };
  const auto name = [&](std::uint32_t slot) { return prefix + std::to_wstring(slot) + L".kvs"; };
  const auto changed = [&](std::uint32_t slot) {
    return L"slot " + std::to_wstring(slot) + L": " + name(slot) +
           L" changed after it was checked; the patch stopped there; not imported";
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    // What the slot says; empty when it is written.
    std::function<std::wstring(std::uint32_t)> line;
    // The first byte of the stream that is no longer what was checked; and
    // whether every chunk before its own is still written.
    std::uint64_t changedAt;
    bool before;
  } cases[] = {
      {"removed", [](const fs::path& path) { fs::remove(path); },
       [&](std::uint32_t slot) {
         return L"slot " + std::to_wstring(slot) + L": " +
                ErrorLine(L"FileOpen Error!", name(slot), ErrorCodes().fileNotFound) +
                L"; not imported";
       },
       0, false},
      {"replaced by another file with the same bytes",
       [&](const fs::path& path) {
         const fs::path other = work.Path() / "other";
         fs::copy_file(path, other);
         fs::rename(other, path);
       },
       changed, 0, false},
      {"shrunk", [](const fs::path& path) { fs::resize_file(path, 100); },
       [&](std::uint32_t slot) {
         return L"slot " + std::to_wstring(slot) + L": " +
                ErrorLine(L"FileRead Error!", name(slot), ErrorCodes().shortRead) +
                L"; not imported";
       },
       100, false},
      {"one byte changed in its second chunk",
       [](const fs::path& path) {
         std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
         out.seekp(8000);
         out.put('\x11');
       },
       changed, 8000, true},
      // Its first bytes as checked, but no longer the file checked.
      {"grown", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "more"; }, changed,
       0, false},
  };
  // The fourth of the second batch.
  constexpr std::uint32_t slot = 20;
  for (const unsigned threads : {1u, 4u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      WriteReferenceContainer(ContainerPath());
      // Clears what the last round left: a changed 20.kvs, or none at all after the case that
      // removes it.
      fs::remove_all(work.Path());
      fs::create_directories(work.Path());
      std::vector<Patch> written;
      for (std::uint32_t each = 1; each <= SlotCount; ++each) {
        const Bytes stream = ReplacementStream(kStreamSize, each);
        PutStream(each, stream);
        written.push_back(AtSlot(each, stream));
      }
      const std::wstring line = c.line(slot);
      FaultInjectingFileSystem changing(PlatformFileSystem());
      changing.ReadOnThreads(threads);
      // Once the journal is complete, before the copy opens a slot file.
      changing.BeforeCall(Call::CloseFile, L"BGMLink.g1l.journal", 1,
                          [&] { c.change(file(slot)); });
      RecordingConsole output;
      touched = true;
      EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, changing, output),
                line.empty() ? kExitSuccess : kExitFailure)
          << ToUtf8(output.err);
      Lines said;
      for (const std::wstring& out : SplitLines(output.out)) {
        if (out.rfind(L"slot ", 0) == 0) {
          // Cuts the line at its first comma, so "slot 3: replaced, 9,000 of ..." becomes "slot 3:
          // replaced" and the sizes need not be repeated here.
          said.push_back(out.substr(0, out.find(L',')));
        }
      }
      Lines expected;
      for (std::uint32_t each = 1; each <= (line.empty() ? SlotCount : slot - 1); ++each) {
        expected.push_back(L"slot " + std::to_wstring(each) + L": replaced");
      }
      EXPECT_EQ(said, expected);
      EXPECT_TRUE(changing.Outstanding().empty());
      if (line.empty()) {
        EXPECT_EQ(output.err, L"");
        EXPECT_EQ(DifferenceFromReference(ContainerPath(), written), "");
        EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
        continue;
      }
      const Lines err = SplitLines(output.err);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err[0], line);
      EXPECT_NE(output.err.find(L"run trackcli recover " + Container()), std::wstring::npos);
      // The slots before it whole; of it, at most the chunks before the
      // change; the rest as they were.
      const std::uint64_t start = SlotOffsets[slot - 1];
      const Bytes stream = ReplacementStream(kStreamSize, slot);
      Bytes held(stream.size());
      std::ifstream in(ContainerPath(), std::ios::binary);
      in.seekg(static_cast<std::streamoff>(start));
      ASSERT_TRUE(
          in.read(reinterpret_cast<char*>(held.data()), static_cast<std::streamsize>(held.size())));
      std::size_t kept = 0;
      // Counts how far the new stream reaches into the slot, byte by byte from its start.
      while (kept < stream.size() && held[kept] == stream[kept]) {
        ++kept;
      }
      // Counted as long as the bytes match: the old ones may begin alike.
      constexpr std::uint64_t kChunk = 4096;
      // Chunks are counted from the start of the container, not of the slot. If start were a
      // multiple of 4096, a change at byte 8000 would fall into the chunk from 4096 to 8191 of the
      // slot, so kept would have to be at least 4096 and less than 8192.
      const std::uint64_t changedChunk = (start + c.changedAt) / kChunk * kChunk;
      EXPECT_LT(kept, changedChunk + kChunk - start);
      if (c.before) {
        // The difference is unsigned and must not go below zero. It cannot in this case: the chunk
        // of byte 8000 begins at most 4,095 bytes before it, so at least 3,905 bytes behind start.
        EXPECT_GE(kept, changedChunk - start);
      }
      // Keeps the patches of slots 1 to 19. The next one added is the part of slot 20 that was
      // found in the container, so the comparison covers the whole file, and the bytes behind that
      // part have to be original.
      written.resize(slot - 1);
      written.push_back(
          AtSlot(slot, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(kept))));
      EXPECT_EQ(DifferenceFromReference(ContainerPath(), written), "");
      EXPECT_EQ(Run({L"recover", Container()}), kExitSuccess) << ToUtf8(console.err);
      EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
      EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
    }
  }
}

// Two journals that recover must not apply, with opposite results. The first is eight bytes long,
// cut off while it was written; the container is changed only after a journal is complete, so
// there is nothing to undo and the file is removed. The second is complete but was made for a file
// of 5,000 bytes. Applying it would write foreign bytes into this container, so recover refuses
// and keeps the journal, which may still be needed for the container it belongs to.
TEST_F(TrackCliTest, RecoverRemovesACutOffJournalAndRefusesAForeignOne) {
  const fs::path journal = shared->Path() / "BGMLink.g1l.journal";
  touched = true;
  // A journal cut off while it was written: the container was not touched.
  WriteBytes(journal, AsciiBytes("tkjournl"));
  EXPECT_EQ(Run({L"recover", Container()}), kExitSuccess);
  EXPECT_EQ(console.out, Container() + L".journal was cut off before " + Container() +
                             L" changed: removed; the container is as it was\n");
  EXPECT_FALSE(fs::exists(journal));

  // The whole journal of another container is not applied to this one.
  const fs::path other = work.Path() / "other.g1l";
  WriteBytes(other, ReplacementStream(5000, 4));
  const std::vector<JournalRange> ranges = {{100, 50}};
  const Bytes replacement(50, std::byte{0x5A});
  {
    // The mapping lives only in this block, so the other container is closed again before recover
    // runs. The size check passed to OpenAndMap accepts any size, as this file has none of the
    // known ones.
    MappedContainer mapped(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    ASSERT_TRUE(mapped.OpenAndMap(WindowText(other), [](std::uint64_t) { return true; }).Mapped());
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), WindowText(journal), WindowText(other),
                                 mapped, ranges, {replacement.data()})
                    .Succeeded());
  }
  EXPECT_EQ(Run({L"recover", Container()}), kExitFailure);
  EXPECT_EQ(console.err.rfind(Container() + L".journal does not fit " + Container(), 0), 0u)
      << console.err;
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

// Another program shrinks the journal or the container while recover reads
// them: a failed read of that file, and both are left as they were.
TEST_F(TrackCliTest, AFileShrunkWhileRecoverReadsItIsAFailedReadAndBothAreKept) {
#ifdef _WIN32
  GTEST_SKIP() << "recover holds both files without sharing here";
#endif
  const fs::path journal = shared->Path() / "BGMLink.g1l.journal";
  const Bytes stream = ReplacementStream(10, 1);
  PutStream(1, stream);
  const struct {
    const char* what;
    std::wstring name;
    fs::path file;
    int nth;
    std::uint64_t size;
  } cases[] = {
      // Header, table, checksums, head checksum, table again, then the bytes.
      {"journal, its original bytes", L"BGMLink.g1l.journal", journal, 6, 90},
      {"container, before its first range", L"BGMLink.g1l", ContainerPath(), 1, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteReferenceContainer(ContainerPath());
    fs::remove(journal);
    // A patch whose flush failed leaves its journal.
    FaultInjectingFileSystem failingFlush(PlatformFileSystem());
    failingFlush.FailPath(Call::FlushFile, L"BGMLink.g1l", 112);
    RecordingConsole patchOutput;
    touched = true;
    ASSERT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, failingFlush, patchOutput),
              kExitFailure);
    // Taken before recover runs, to show in the second case that the journal is still the same
    // byte for byte.
    const Bytes journalBefore = ReadBytes(journal);

    FaultInjectingFileSystem shrinking(PlatformFileSystem());
    // The journal is cut before its sixth read, the first to reach the saved bytes, so everything
    // read earlier was still whole. Another read added to recover before that point would shift
    // the moment of the cut.
    shrinking.BeforeCall(Call::ReadAt, c.name, c.nth, [&] { fs::resize_file(c.file, c.size); });
    RecordingConsole output;
    EXPECT_EQ(RunTrackCli({L"recover", Container()}, shrinking, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err),
              (Lines{ErrorLine(L"FileRead Error!", WindowText(c.file), ErrorCodes().shortRead),
                     L"recover failed: " + Container() + L" and its journal are as they were"}));
    EXPECT_EQ(output.out, L"");
    // The size is still the one the test cut the file to, so recover did not lengthen it by
    // writing.
    EXPECT_EQ(fs::file_size(c.file), c.size);
    if (c.file == journal) {
      EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(1, stream)}), "");
    } else {
      EXPECT_EQ(ReadBytes(journal), journalBefore);
    }
    EXPECT_TRUE(shrinking.Outstanding().empty());
  }
}

// Another program cuts the container after the patch checked its size: the
// patch neither grows it back (blocks reserved, or written past its new end,
// fill the cut part with zeros) nor calls it patched.
TEST_F(TrackCliTest, AContainerCutWhileThePatchRunsIsNotGrownBack) {
#ifdef _WIN32
  GTEST_SKIP() << "the patch holds the container without sharing here";
#endif
  const fs::path journal = shared->Path() / "BGMLink.g1l.journal";
  const Bytes stream = ReplacementStream(5000, 3);
  PutStream(55, stream);
  constexpr std::uint64_t kCut = 1000000;
  // Makes sure that slot 55 lies wholly behind the cut; a slot in front of it could still be
  // written, and the test would show nothing.
  ASSERT_LT(kCut, SlotOffsets[54]);
  // The flush of the folder is the last step that makes the journal complete, and it is found by
  // the folder's own name, not by a file's.
  const std::wstring folder = WindowText(shared->Path().filename());
  const struct {
    const char* what;
    Call call;
    std::wstring ending;
    Lines err;
    bool journalKept;
  } cases[] = {
      // The slot's comparison then cannot read the container: it is written.
      {"while its slot files are checked",
       Call::OpenExisting,
       L"55.kvs",
       {L"FileWrite Error! " + Container() + L": " + kChangedByAnotherProgramFinding,
        L"patch failed: " + Container() + L" is unchanged"},
       false},
      {"once its journal is complete",
       Call::FlushFolder,
       folder,
       {L"slot 55: FileWrite Error! " + Container() + L": " + kChangedByAnotherProgramFinding +
            L"; not imported",
        L"patch failed: " + Container() +
            L" may be partly changed; its journal holds the original bytes: run trackcli "
            L"recover " +
            Container()},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteReferenceContainer(ContainerPath());
    fs::remove(journal);
    FaultInjectingFileSystem cutting(PlatformFileSystem());
    cutting.BeforeCall(c.call, c.ending, 1, [&] { fs::resize_file(ContainerPath(), kCut); });
    RecordingConsole output;
    touched = true;
    EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, cutting, output), kExitFailure);
    EXPECT_EQ(SplitLines(output.err), c.err);
    EXPECT_EQ(fs::file_size(ContainerPath()), kCut);
    EXPECT_EQ(fs::exists(journal), c.journalKept);
    EXPECT_TRUE(cutting.Outstanding().empty());
    if (c.journalKept) {
      // Nor does recover grow it: the journal is of a longer container.
      RecordingConsole recovered;
      EXPECT_EQ(RunTrackCli({L"recover", Container()}, PlatformFileSystem(), recovered),
                kExitFailure);
      EXPECT_EQ(fs::file_size(ContainerPath()), kCut);
      EXPECT_TRUE(fs::exists(journal));
    }
  }
  // Both are put right here because the journal and the shortened container lie in the shared
  // folder.
  fs::remove(journal);
  WriteReferenceContainer(ContainerPath());
}

// How many bytes of slot N the stream, written over its start, changes.
std::uint64_t BytesChangedIn(std::uint32_t slot, const Bytes& stream) {
  const Bytes original = ReferenceSlot(slot);
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    count += stream[i] != original[i] ? 1u : 0u;
  }
  return count;
}

// Log entries begin with the name of the call and may go on with its operands, so the start is
// compared and not the whole entry. A short name also finds longer ones: "Flush" would match
// "FlushView" and "FlushFile".
bool LogHas(const FaultInjectingFileSystem& files, const std::string& call) {
  const auto& log = files.Log();
  return std::any_of(log.begin(), log.end(),
                     [&](const std::string& entry) { return entry.rfind(call, 0) == 0; });
}

// Slot 9's file is a copy of what the slot holds from the start, so even the first patch writes
// slot 55 alone. The second patch finds both in place. It has to succeed without creating a
// journal, reserving blocks, writing or flushing, which the log of a new file system shows, as it
// contains this run only. After that, single files are changed to show that the comparison looks
// at every byte, not only at the beginning.
TEST_F(TrackCliTest, ASecondIdenticalPatchWritesNothing) {
  const Bytes stream = ReplacementStream(5000, 3);
  PutStream(55, stream);
  PutStream(9, ReferenceSlot(9));  // what the slot holds already, whole
  const std::wstring prefix = EnsureTrailingSeparator(work.Text());
  ASSERT_EQ(Run({L"patch", Container(), work.Text()}), kExitSuccess) << ToUtf8(console.err);

  FaultInjectingFileSystem again(PlatformFileSystem());
  RecordingConsole output;
  EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, again, output), kExitSuccess);
  EXPECT_EQ(output.err, L"");
  EXPECT_EQ(SplitLines(output.out),
            (Lines{L"slot 9: already holds " + prefix + L"9.kvs; nothing written",
                   L"slot 55: already holds " + prefix + L"55.kvs; nothing written",
                   L"68 slots without a file: 1-8, 10-54, 56-70",
                   L"0 slots replaced in " + Container() +
                       L", 2 already held their files; nothing written"}));
  for (const char* call : {"CreateNew", "Allocate", "FlushView", "FlushFile", "WriteAt"}) {
    EXPECT_FALSE(LogHas(again, call)) << call;
  }
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(55, stream)}), "");

  // One changed file among unchanged ones: only it is journaled and written.
  const Bytes other = ReplacementStream(300, 4);
  PutStream(20, other);
  EXPECT_EQ(Run({L"patch", L"--json", Container(), work.Text()}), kExitSuccess);
  const nlohmann::json report = ParseJson(console.out);
  EXPECT_EQ(report["slots"][8]["outcome"], "unchanged");
  EXPECT_EQ(report["slots"][19]["outcome"], "replaced");
  EXPECT_EQ(report["slots"][54]["outcome"], "unchanged");
  EXPECT_EQ(report["totals"]["replaced"], 1);
  EXPECT_EQ(report["totals"]["unchanged"], 2);
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(55, stream), AtSlot(20, other)}), "");

  // A file that differs from what its slot holds only past the first 4 KiB,
  // or only in its last byte, does not already hold there.
  Bytes held = ReferenceSlot(9);
  const auto pastFourKiB = [&] {
    Bytes bytes(held.begin(), held.begin() + 6000);
    // Index 5000 lies behind the first 4,096 bytes, so the file and the slot are equal for the
    // whole of the first 4 KiB.
    bytes[5000] ^= std::byte{1};
    return bytes;
  };
  const auto lastByte = [&] {
    Bytes bytes = held;
    bytes.back() ^= std::byte{1};
    return bytes;
  };
  for (const auto& [what, make] :
       {std::pair<const char*, std::function<Bytes()>>{"only past 4 KiB", pastFourKiB},
        {"only its last byte", lastByte}}) {
    SCOPED_TRACE(what);
    const Bytes file = make();
    PutStream(9, file);
    EXPECT_EQ(Run({L"patch", L"--json", Container(), work.Text()}), kExitSuccess);
    EXPECT_EQ(ParseJson(console.out)["slots"][8]["outcome"], "replaced");
    // Needed before the next round: its file is made from held, and would otherwise differ at byte
    // 5000 as well as at the end.
    std::copy(file.begin(), file.end(), held.begin());
    EXPECT_EQ(DifferenceFromReference(ContainerPath(),
                                      {AtSlot(55, stream), AtSlot(20, other), AtSlot(9, held)}),
              "");
  }
}

// However far a patch came, its document has one entry per slot and keeps
// every failure, so a script never reads a short or a partial account.
TEST_F(TrackCliTest, AStoppedPatchStillListsEverySlotAndEveryFailure) {
  PutStream(3, ReplacementStream(10, 1));
  const fs::path small = work.Path() / "small.g1l";
  WriteBytes(small, ReplacementStream(1000, 2));
  const fs::path journal = shared->Path() / "BGMLink.g1l.journal";
  touched = true;

  // The journal's flush fails, and so does its removal: the cause stays.
  FaultInjectingFileSystem faulty(PlatformFileSystem());
  faulty.FailPath(Call::FlushFile, L"BGMLink.g1l.journal", 28);
  faulty.FailPath(Call::RemoveFile, L"BGMLink.g1l.journal", 13);
  RecordingConsole output;
  EXPECT_EQ(RunTrackCli({L"patch", L"--json", Container(), work.Text()}, faulty, output),
            kExitFailure);
  // The injected fault kept the program from removing the journal; left here, it would stop the
  // next runs with a different message.
  fs::remove(journal);
  const nlohmann::json failed = ParseJson(output.out);
  EXPECT_EQ(failed["exit_status"], kExitFailure);
  EXPECT_EQ(failed["journal"]["failure"]["operation"], "FlushFileBuffers Error!");
  EXPECT_EQ(failed["journal"]["failure"]["code"], 28);
  EXPECT_EQ(failed["journal"]["removal_failure"]["operation"], "DeleteFile Error!");
  EXPECT_EQ(failed["journal"]["removal_failure"]["code"], 13);
  ASSERT_EQ(failed["slots"].size(), 70u);
  EXPECT_EQ(failed["slots"][0]["outcome"], "no-file");
  EXPECT_EQ(failed["slots"][2]["outcome"], "not-reached");
  EXPECT_EQ(failed["slots"][2]["stream_size"], 10);
  EXPECT_EQ(failed["totals"]["not_reached"], 1);
  EXPECT_EQ(failed["totals"]["replaced"], 0);
  EXPECT_EQ(failed["flushed"], false);
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");

  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    const char* refusal;
  } stopped[] = {
      {"container of another size", {WindowText(small), work.Text()}, "size"},
      {"no such folder", {Container(), work.Text() + L"/missing"}, nullptr},
  };
  for (const auto& c : stopped) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> arguments = {L"patch", L"--json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Run(arguments), kExitFailure);
    const nlohmann::json document = ParseJson(console.out);
    EXPECT_EQ(document["exit_status"], kExitFailure);
    // A container of the wrong size is a refusal with a reason; a folder that does not exist is a
    // failure of the "check" operation. The null pointer in the table chooses the second form.
    if (c.refusal) {
      EXPECT_EQ(document["refusal"]["reason"], c.refusal);
    } else {
      EXPECT_EQ(document["failures"].at(0)["operation"], "check");
    }
    ASSERT_EQ(document["slots"].size(), 70u);
    for (std::uint32_t slot = 1; slot <= 70; ++slot) {
      const nlohmann::json& entry = document["slots"][slot - 1];
      EXPECT_EQ(entry["number"], slot);
      EXPECT_EQ(entry["outcome"], "not-reached");
      EXPECT_EQ(entry["slot_size"], SlotSize(slot));
      EXPECT_TRUE(entry["file"].is_null());
    }
    EXPECT_EQ(document["totals"]["not_reached"], 70);
  }

  // Nothing to write is nothing flushed.
  std::filesystem::remove(work.Path() / "3.kvs");
  // The file equals its slot, so the patch succeeds with nothing written, and flushed is false
  // although the exit status is 0.
  PutStream(9, ReferenceSlot(9));
  EXPECT_EQ(Run({L"patch", L"--json", Container(), work.Text()}), kExitSuccess);
  const nlohmann::json unchanged = ParseJson(console.out);
  EXPECT_EQ(unchanged["slots"][8]["outcome"], "unchanged");
  EXPECT_EQ(unchanged["flushed"], false);
  EXPECT_EQ(unchanged["exit_status"], kExitSuccess);
}

// Starts each test from a container with two known changes. The backup lies in the test's own
// folder instead of beside the container, where restore looks without --from, so Restore always
// names it. The streams are members, so that a test can work out from them how many bytes restore
// has to find.
class RestoreTest : public TrackCliTest {
 protected:
  // The container patched at slots 12 and 55, its backup taken first.
  void SetUp() override {
    WriteReferenceContainer(work.Path() / "BGMLink.g1l.bak");
    PutStream(12, stream12);
    PutStream(55, stream55);
    ASSERT_EQ(Run({L"patch", Container(), work.Text()}), kExitSuccess) << ToUtf8(console.err);
  }

  std::wstring Backup() const { return work.Text() + L"/BGMLink.g1l.bak"; }
  int Restore(std::vector<std::wstring> arguments) {
    // Puts the command and its --from in front, so a test passes only what follows: further
    // options, the container and slot numbers.
    arguments.insert(arguments.begin(), {L"restore", L"--from", Backup()});
    return Run(arguments);
  }

  const Bytes stream12 = ReplacementStream(20000, 5);
  const Bytes stream55 = ReplacementStream(777, 6);
};

// Goes from a dry run to a restore of chosen slots, then of the rest, then to one that finds
// nothing to do. Each step depends on the one before: after the second run only slot 55 still
// differs, so the third restores 1 slot and leaves 69. Finding differences is no failure, and the
// dry run ends with success. The last run uses a new file system, whose log shows that no journal,
// reservation, write or flush took place.
TEST_F(RestoreTest, SaysPerSlotWhatDiffersAndWritesOnlyThose) {
  const std::wstring differ12 = GroupedNumber(BytesChangedIn(12, stream12));
  const std::wstring differ55 = GroupedNumber(BytesChangedIn(55, stream55));

  EXPECT_EQ(Restore({L"--dry-run", Container()}), kExitSuccess);
  EXPECT_EQ(console.err, L"");
  EXPECT_EQ(SplitLines(console.out),
            (Lines{L"slot 12: differs from " + Backup() + L" (" + differ12 + L" bytes)",
                   L"slot 55: differs from " + Backup() + L" (" + differ55 + L" bytes)",
                   L"dry run: 2 slots differ from " + Backup() +
                       L", 68 already as in it; "
                       L"nothing written"}));
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(12, stream12), AtSlot(55, stream55)}),
            "");

  // Slot 30 is given twice but told and counted once. Slot 55 was not asked for, so it keeps its
  // patch, as the comparison below confirms.
  EXPECT_EQ(Restore({Container(), L"30", L"12", L"30"}), kExitSuccess);
  EXPECT_EQ(console.err, L"");
  EXPECT_EQ(SplitLines(console.out),
            (Lines{L"slot 30: already as in " + Backup(),
                   L"slot 12: restored from " + Backup() + L" (" + differ12 + L" bytes differed)",
                   L"1 slot restored in " + Container() + L" from " + Backup() +
                       L", 1 already as in it"}));
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(55, stream55)}), "");

  EXPECT_EQ(Restore({L"--json", Container()}), kExitSuccess);
  const nlohmann::json report = ParseJson(console.out);
  EXPECT_EQ(report["command"], "restore");
  EXPECT_EQ(report["slots"].size(), 70u);
  EXPECT_EQ(report["slots"][54]["number"], 55);
  EXPECT_EQ(report["slots"][54]["outcome"], "restored");
  EXPECT_EQ(report["slots"][54]["differing_bytes"], BytesChangedIn(55, stream55));
  EXPECT_EQ(report["slots"][11]["outcome"], "unchanged");
  EXPECT_EQ(report["totals"]["restored"], 1);
  EXPECT_EQ(report["totals"]["unchanged"], 69);
  EXPECT_EQ(report["flushed"], true);
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));

  // As in the backup everywhere: nothing journaled, allocated or flushed.
  FaultInjectingFileSystem again(PlatformFileSystem());
  RecordingConsole output;
  EXPECT_EQ(RunTrackCli({L"restore", L"--from", Backup(), Container()}, again, output),
            kExitSuccess);
  EXPECT_EQ(SplitLines(output.out).back(), L"0 slots restored in " + Container() + L" from " +
                                               Backup() +
                                               L", 70 already as in it; nothing written");
  for (const char* call : {"CreateNew", "Allocate", "FlushView", "FlushFile", "WriteAt"}) {
    EXPECT_FALSE(LogHas(again, call)) << call;
  }
}

// Restore copies bytes by position, so a backup of a different container would spoil this one. Two
// signs are checked: the size, and the bytes before the first slot, which patch never changes. In
// the second case a full copy of the reference has one byte changed at offset 100, well inside the
// 304 bytes before slot 1. The slots themselves cannot serve as a sign, since they are what a
// backup is expected to differ in.
TEST_F(RestoreTest, ABackupOfAnotherContainerIsRefusedAndNothingWritten) {
  const fs::path other = work.Path() / "other.bak";
  const struct {
    const char* name;
    std::function<void()> make;
    std::wstring line;
  } cases[] = {
      {"another size", [&] { WriteBytes(other, Bytes(1000, std::byte{'h'})); },
       WindowText(other) + L" is 1,000 bytes, " + Container() +
           L" 161,697,584: it is not this container's backup"},
      {"another header",
       [&] {
         WriteReferenceContainer(other);
         std::fstream file(other, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         file.put('x');
       },
       WindowText(other) + L" differs from " + Container() +
           L" at offset 100, before the first slot: it is not this container's backup"},
      {"missing", [&] { fs::remove(other); },
       ErrorLine(L"FileOpen Error!", WindowText(other), ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    EXPECT_EQ(Run({L"restore", L"--from", WindowText(other), Container()}), kExitFailure);
    EXPECT_EQ(console.out, L"");
    EXPECT_EQ(SplitLines(console.err),
              (Lines{c.line, L"restore failed: " + Container() + L" is unchanged"}));
    EXPECT_EQ(
        DifferenceFromReference(ContainerPath(), {AtSlot(12, stream12), AtSlot(55, stream55)}), "");
    EXPECT_FALSE(fs::exists(shared->Path() / "BGMLink.g1l.journal"));
  }
}

// The container named "C" need not exist, because a bad slot number is refused before any file is
// opened. An empty number and one with a letter behind its digits are refused instead of being
// read as far as possible. --backup belongs to patch and is unknown here. For 71 the message is
// checked whole, with the real container, as it also names the range of the table in use.
TEST_F(RestoreTest, SlotNumbersOutsideTheTableAreUsageErrors) {
  const std::vector<std::vector<std::wstring>> cases = {
      {L"restore"},
      {L"restore", L"--from"},
      {L"restore", L"C", L"0"},
      {L"restore", L"C", L"71"},
      {L"restore", L"C", L"-1"},
      {L"restore", L"C", L"3a"},
      {L"restore", L"C", L""},
      {L"restore", L"C", L"1234567890"},
      {L"restore", L"--backup", L"C"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(ToUtf8(arguments.back()));
    EXPECT_EQ(Run(arguments), kExitUsage);
    EXPECT_EQ(console.out, L"");
    const Lines err = SplitLines(console.err);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind(L"trackcli: ", 0), 0u) << ToUtf8(err[0]);
  }
  EXPECT_EQ(Run({L"restore", Container(), L"71"}), kExitUsage);
  EXPECT_EQ(console.err,
            L"trackcli: 71 is no slot of the built-in slot table (1 to 70) (see "
            L"trackcli restore --help)\n");
}

// Restore writes a journal just as patch does, and stops unchanged if it cannot. The same faulty
// file system serves both runs, so the journal's creation fails again in the second. Its document
// lists the two slots asked for in the order of their numbers, 12 before 55, although they were
// given the other way round. Both have their count of differing bytes, known from the comparison
// that came before the journal.
TEST_F(RestoreTest, AJournalThatCannotBeMadeStopsTheRestoreUnchanged) {
  FaultInjectingFileSystem faulty(PlatformFileSystem());
  faulty.FailPath(Call::CreateNew, L"BGMLink.g1l.journal", 28);
  RecordingConsole output;
  EXPECT_EQ(RunTrackCli({L"restore", L"--from", Backup(), Container(), L"55"}, faulty, output),
            kExitFailure);
  EXPECT_EQ(SplitLines(output.err),
            (Lines{ErrorLine(L"FileCreate Error!", Container() + L".journal", 28),
                   L"restore failed: " + Container() + L" is unchanged"}));
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(12, stream12), AtSlot(55, stream55)}),
            "");
  EXPECT_TRUE(faulty.Outstanding().empty());

  // Its document still lists the slots asked for, the one not reached too.
  RecordingConsole json;
  EXPECT_EQ(RunTrackCli({L"restore", L"--json", L"--from", Backup(), Container(), L"55", L"12"},
                        faulty, json),
            kExitFailure);
  const nlohmann::json document = ParseJson(json.out);
  EXPECT_EQ(document["exit_status"], kExitFailure);
  ASSERT_EQ(document["slots"].size(), 2u);
  EXPECT_EQ(document["slots"][0]["number"], 12);
  EXPECT_EQ(document["slots"][1]["outcome"], "not-reached");
  // Compared before the journal failed: what differs is known, and no slot
  // that differs reads as equal.
  EXPECT_EQ(document["slots"][0]["differing_bytes"], BytesChangedIn(12, stream12));
  EXPECT_EQ(document["slots"][1]["differing_bytes"], BytesChangedIn(55, stream55));
  EXPECT_EQ(document["journal"]["failure"]["code"], 28);
  EXPECT_EQ(document["flushed"], false);

  // A journal left beside the container is refused before anything is read.
  WriteBytes(shared->Path() / "BGMLink.g1l.journal", Bytes(10));
  EXPECT_EQ(Restore({Container()}), kExitFailure);
  EXPECT_EQ(SplitLines(console.err).front(),
            Container() + L".journal: an earlier patch of " + Container() +
                L" was cut off; run trackcli recover " + Container() + L" first");
}

// A report that cannot be written must not cut the patch short, because that would leave the
// container changed in part for the sake of a line of text. All slots are written and flushed, and
// the loss is told on standard error and in the exit code afterwards. Slot 70 is filled
// completely, so a patch that stopped early would show at the very end of the container.
TEST_F(TrackCliTest, LostOutputIsAFailureButThePatchRunsToItsEnd) {
  const Bytes stream = ReplacementStream(SlotSize(70), 8);
  PutStream(1, ReplacementStream(10, 1));
  PutStream(70, stream);
  // Run would replace this console and with it the flag that makes its output fail.
  console = RecordingConsole();
  console.failOut = true;
  touched = true;
  EXPECT_EQ(RunTrackCli({L"patch", Container(), work.Text()}, files, console), kExitFailure);
  EXPECT_EQ(DifferenceFromReference(ContainerPath(),
                                    {AtSlot(1, ReplacementStream(10, 1)), AtSlot(70, stream)}),
            "");
  const auto& log = files.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "FlushFile"), log.end());
  EXPECT_EQ(console.err,
            L"trackcli: FileWrite Error! standard output (28: " + DescribeSystemError(28) + L")\n");
}

// The built program itself: its entry point, its arguments and its output.
TEST_F(TrackCliTest, TheProgramTakesChineseNamesAndWritesUtf8) {
  const fs::path folder = work.Path() / u8"导出";
  fs::create_directories(folder);
  const fs::path container = work.Path() / u8"游戏" / "BGMLink.g1l";
  fs::create_directories(container.parent_path());
  fs::copy_file(ContainerPath(), container);

  ProgramRun run =
      RunTrackCliProgram({L"split", WindowText(container), WindowText(folder)}, work.Path());
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_EQ(ReadBytes(folder / "12.kvs"), ReferenceSlot(12));
  EXPECT_NE(run.out.find(
                ToUtf8(L"70 tracks, 161,697,280 bytes written to " + WindowText(folder) + L"\n")),
            std::string::npos)
      << run.out;

  const Bytes stream = ReplacementStream(100, 4);
  // One track of the 70 just written is replaced. The others still equal their slots, so the patch
  // has to change slot 12 and nothing else.
  WriteBytes(folder / "12.kvs", stream);
  run = RunTrackCliProgram({L"patch", WindowText(container), WindowText(folder)}, work.Path());
  EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;
  EXPECT_EQ(DifferenceFromReference(container, {AtSlot(12, stream)}), "");

  run = RunTrackCliProgram({L"sizes", L"--format=text"}, work.Path());
  EXPECT_EQ(run.exitCode, kExitSuccess);
  EXPECT_EQ(run.out, ToUtf8(kExpectedSlotSizeReport));

  run = RunTrackCliProgram({L"patch", WindowText(folder / "missing.g1l"), WindowText(folder)},
                           work.Path());
  EXPECT_EQ(run.exitCode, kExitFailure);
  EXPECT_EQ(run.err.rfind(ToUtf8(ErrorLine(L"FileOpen Error!", WindowText(folder / "missing.g1l"),
                                           ErrorCodes().fileNotFound)),
                          0),
            0u)
      << run.err;

  run = RunTrackCliProgram({L"patch"}, work.Path());
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_EQ(run.out, "");
}

// The process's exit status is the one the document gives.
TEST_F(TrackCliTest, TheProgramWritesAUsageErrorsDocumentWithItsExitStatus) {
  const struct {
    std::vector<std::wstring> arguments;
    std::string err;
  } cases[] = {
      {{L"patch", L"--json", L"--slots=", L"C", L"F"},
       "trackcli: --slots needs a LIST (see trackcli patch --help)\n"},
      {{L"recover", L"--json", L"C", L"D"},
       "trackcli: recover takes CONTAINER, 2 were given (see trackcli recover --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun run = RunTrackCliProgram(c.arguments, work.Path());
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_EQ(run.err, c.err);
    const nlohmann::json document = ParseTrackcliDocument<nlohmann::json>(run.out);
    EXPECT_EQ(document["command"], ToUtf8(c.arguments[0]));
    EXPECT_EQ(document["exit_status"], run.exitCode);
  }
}

// A reader that went away, or a full disk: the program says so in its exit
// status and the patch still reaches its end.
TEST_F(TrackCliTest, TheProgramTreatsLostOutputAsAFailure) {
  const Bytes stream = ReplacementStream(SlotSize(9), 5);
  PutStream(9, stream);
  touched = true;
  const struct {
    const char* name;
    LostOutput how;
  } cases[] = {{"closed pipe", LostOutput::ClosedPipe}, {"full disk", LostOutput::FullDisk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = RunTrackCliLosingOutput({L"sizes"}, work.Path(), c.how);
    // The helper gives -1 where the full disk cannot be imitated; that case is passed over, while
    // the closed pipe has to work on each platform.
    if (run.exitCode == -1 && c.how == LostOutput::FullDisk) {
      continue;  // no /dev/full here
    }
    EXPECT_EQ(run.exitCode, kExitFailure) << run.err;
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;

    // Without the original bytes, the second round would find slot 9 patched already and have
    // nothing to write while its output is lost.
    WriteReferenceContainer(ContainerPath());
    run = RunTrackCliLosingOutput({L"patch", Container(), work.Text()}, work.Path(), c.how);
    EXPECT_EQ(run.exitCode, kExitFailure) << run.err;
    EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(9, stream)}), "");
  }
}

}  // namespace
