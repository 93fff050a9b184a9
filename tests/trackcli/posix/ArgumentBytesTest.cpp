/*
 * Runs trackcli with arguments given as raw bytes, so that some are not valid UTF-8, and checks
 * that the program stops with exit status 2 before touching any file. The message on standard
 * error names the argument by position and shows its bad bytes as escapes. Where the line asked
 * for JSON, the same text must come back as a document on standard output. Valid UTF-8 outside
 * ASCII must reach the file system unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "SpawnArguments.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

namespace {

namespace fs = std::filesystem;

TEST(ArgumentBytes, AnArgumentThatIsNotUtf8StopsTheProgramBeforeItDoesAnything) {
  TempFolder scratch;
  TempFolder work;
  WriteBytes(work.Path() / "c.g1l", AsciiBytes("KOVSdata"));
  const std::string container = (work.Path() / "c.g1l").string();
  const std::string folder = (work.Path() / "out").string();
  // Positions count from 1, after the program's name. The bytes cover different ways to be
  // invalid: C0 80 is an overlong form, ED A0 80 a surrogate, F4 90 80 80 lies beyond U+10FFFF. In
  // the fourth case E9 9F B3 is a whole character and is printed as it is, while the cut-off E4 B9
  // behind it is escaped.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"spl\xE9t", container, folder}, "trackcli: argument 1 is not valid UTF-8: spl\\xE9t\n"},
      {{"split", container, folder + "\xC0\x80"},
       "trackcli: argument 3 is not valid UTF-8: " + folder + "\\xC0\\x80\n"},
      {{"split", container + "\xED\xA0\x80", folder},
       "trackcli: argument 2 is not valid UTF-8: " + container + "\\xED\\xA0\\x80\n"},
      {{"split", container, folder + "\xE9\x9F\xB3\xE4\xB9"},
       "trackcli: argument 3 is not valid UTF-8: " + folder + "\xE9\x9F\xB3\\xE4\\xB9\n"},
      {{"--help", "\xF4\x90\x80\x80"},
       "trackcli: argument 2 is not valid UTF-8: \\xF4\\x90\\x80\\x80\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun run = RunTrackCliWithBytes(c.arguments, scratch.Path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // Nothing was made under any name, decoded or not.
  EXPECT_EQ(std::distance(fs::directory_iterator(work.Path()), fs::directory_iterator()), 1);
}

// The line that asked for JSON still gets its document: the command is the
// first argument, when that is text and names one.
TEST(ArgumentBytes, AnArgumentThatIsNotUtf8GivesTheDocumentTheLineAskedFor) {
  TempFolder scratch;
  // In the last case --json stands behind "--", which ends the options, so it is an ordinary
  // argument and no document is due.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
    const char* command;  // of the document; nullptr for none
  } cases[] = {
      {{"split", "--json", "c.g1l", "out\xC0\x80"},
       "trackcli: argument 4 is not valid UTF-8: out\\xC0\\x80\n",
       "split"},
      {{"recover", "\xFF", "--json"},
       "trackcli: argument 2 is not valid UTF-8: \\xFF\n",
       "recover"},
      {{"spl\xE9t", "--json", "c.g1l", "out"},
       "trackcli: argument 1 is not valid UTF-8: spl\\xE9t\n",
       nullptr},
      {{"frob", "--json", "\xFF"}, "trackcli: argument 3 is not valid UTF-8: \\xFF\n", nullptr},
      {{"split", "c.g1l", "--", "--json", "\xFF"},
       "trackcli: argument 5 is not valid UTF-8: \\xFF\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun run = RunTrackCliWithBytes(c.arguments, scratch.Path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.err);
    if (c.command == nullptr) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    // The document carries the message without its frame: 10 characters of "trackcli: " at the
    // front and the newline at the end, 11 in all, are cut off.
    const std::string problem = c.err.substr(10, c.err.size() - 11);
    EXPECT_EQ(ParseTrackcliDocument<nlohmann::json>(run.out),
              (nlohmann::json{{"command", c.command},
                              {"schema", "trackcli/1"},
                              {"usage_error", problem},
                              {"exit_status", run.exitCode}}));
  }
}

TEST(ArgumentBytes, ValidUtf8NamesAreUsedAsTheyAre) {
  TempFolder scratch;
  TempFolder work;
  WriteBytes(work.Path() / "c.g1l", AsciiBytes("KOVSdata"));
  const fs::path folder = work.Path() / u8"音乐";
  fs::create_directories(folder);
  // The name is copied byte by byte from its UTF-8 form, so the program gets exactly these bytes
  // as its argument.
  const std::u8string name = folder.u8string();
  const ProgramRun run = RunTrackCliWithBytes(
      {"split", (work.Path() / "c.g1l").string(), std::string(name.begin(), name.end())},
      scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Found through the original path, so the program used the name's bytes without changing them.
  EXPECT_TRUE(fs::exists(folder / "1.kvs"));
}

// The usage error's document lost on a full disk is said, as any lost output.
TEST(ArgumentBytes, ALostDocumentOfAnArgumentThatIsNotUtf8IsSaid) {
  TempFolder scratch;
  // Writes to /dev/full fail with ENOSPC, which is 28 on Linux, so the document is lost on its way
  // out.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const ProgramRun run =
      RunTrackCliWithBytes({"split", "--json", "\xff", "x"}, scratch.Path(), full);
  close(full);
  // The lost output adds a second message but leaves the status of the usage error, 2, in place.
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("trackcli: argument 3 is not valid UTF-8"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("FileWrite Error! standard output (28: "), std::string::npos) << run.err;
}

}  // namespace
