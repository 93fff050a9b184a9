#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "common/SystemErrorText.h"
#include "common/Utf8.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"

// The built program started without one of its standard streams. A file it
// opens must never stand in for the missing stream, and what it meant for
// that stream is lost output.

namespace {

namespace fs = std::filesystem;

// Empty when both hold the same files with the same bytes; else the first
// file that differs and how.
std::string Difference(const Snapshot& got, const Snapshot& expected) {
  for (const auto& [name, bytes] : expected) {
    const auto found = got.find(name);
    if (found == got.end()) {
      return name + " is missing";
    }
    if (found->second.size() != bytes.size()) {
      return name + " has " + std::to_string(found->second.size()) + " bytes instead of " +
             std::to_string(bytes.size());
    }
    const auto differs = std::mismatch(bytes.begin(), bytes.end(), found->second.begin());
    if (differs.first != bytes.end()) {
      return name + " differs at byte " + std::to_string(differs.first - bytes.begin());
    }
  }
  for (const auto& entry : got) {
    if (expected.count(entry.first) == 0) {
      return entry.first + " is there as well";
    }
  }
  return "";
}

// The small container with streams written over it.
Bytes Patched(const std::vector<std::pair<std::size_t, Bytes>>& writes) {
  Bytes bytes = SmallContainer();
  for (const auto& [offset, stream] : writes) {
    std::memcpy(bytes.data() + offset, stream.data(), stream.size());
  }
  return bytes;
}

struct Case {
  const char* name;
  std::vector<std::wstring> arguments;
  int status;                          // with every stream there
  Bytes container = SmallContainer();  // after the run
  bool journal = false;
};

class StandardStreamsTest : public ::testing::Test {
 protected:
  // The same files for every run: a container and its list, an empty folder
  // to split into, a folder with a slot file that fits and one with a slot
  // file too large as well, and for recover a journal cut off before the
  // container changed.
  void MakeFixture(bool journal) {
    fs::remove_all(work.Path() / "f");
    fs::create_directories(work.Path() / "f" / "out");
    WriteBytes(Fixture() / "c.g1l", SmallContainer());
    WriteBytes(Fixture() / "list.txt", AsciiBytes(kSmallList));
    fs::create_directories(Fixture() / "mods");
    WriteBytes(Fixture() / "mods" / "2.kvs", Stream(50, 'R'));
    fs::create_directories(Fixture() / "bad");
    WriteBytes(Fixture() / "bad" / "1.kvs", Stream(101, 'X'));
    WriteBytes(Fixture() / "bad" / "3.kvs", Stream(30, 'Y'));
    if (journal) {
      WriteBytes(Fixture() / "c.g1l.journal", AsciiBytes("tkjournl"));
    }
  }

  fs::path Fixture() const { return work.Path() / "f"; }

  TempFolder work;
  TempFolder scratch;
};

TEST_F(StandardStreamsTest, AMissingStreamIsLostOutputAndNoFileTakesItsPlace) {
  const auto in = [&](const char* name) { return WindowText(Fixture() / name); };
  const Case cases[] = {
      {"split", {L"split", in("c.g1l"), in("out")}, 0},
      {"patch",
       {L"patch", L"--slots", in("list.txt"), in("c.g1l"), in("mods")},
       0,
       Patched({{0x78, Stream(50, 'R')}})},
      // Lines for standard error as well, the patch going on past them.
      {"patch with a slot file too large",
       {L"patch", L"--slots", in("list.txt"), in("c.g1l"), in("bad")},
       1,
       Patched({{0x140, Stream(30, 'Y')}})},
      {"sizes", {L"sizes", L"--slots", in("list.txt")}, 0},
      {"recover", {L"recover", in("c.g1l")}, 0, SmallContainer(), true},
      {"help", {L"--help"}, 0},
  };
  const SystemErrorCode code = ErrorCodes().missingStandardStream;
  const std::string lostLine =
      ToUtf8(L"trackcli: FileWrite Error! standard output (" + std::to_wstring(code) + L": " +
             DescribeSystemError(code) + L")\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFixture(c.journal);
    const ProgramRun all = RunTrackCliProgram(c.arguments, scratch.Path());
    ASSERT_EQ(all.exitCode, c.status) << all.err;
    ASSERT_FALSE(all.out.empty());
    const Snapshot after = Files(Fixture());
    ASSERT_EQ(Difference({{"c.g1l", after.at("c.g1l")}}, {{"c.g1l", c.container}}), "");

    for (const MissingStream how : {MissingStream::Closed, MissingStream::InvalidHandle}) {
      SCOPED_TRACE(how == MissingStream::Closed ? "closed" : "invalid handle");
      MakeFixture(c.journal);
      ProgramRun run = RunTrackCliWithout(StandardStream::Input, how, c.arguments, scratch.Path());
      if (run.exitCode == -1 && how == MissingStream::InvalidHandle) {
        continue;  // no such handle here
      }
      // Nothing reads standard input.
      EXPECT_EQ(run.exitCode, all.exitCode) << run.err;
      EXPECT_EQ(run.out, all.out);
      EXPECT_EQ(run.err, all.err);
      EXPECT_EQ(Difference(Files(Fixture()), after), "") << "without standard input";

      MakeFixture(c.journal);
      run = RunTrackCliWithout(StandardStream::Output, how, c.arguments, scratch.Path());
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, all.err + lostLine);
      EXPECT_EQ(Difference(Files(Fixture()), after), "") << "without standard output";

      // Nothing can say that standard error is lost. Every line meant for it
      // explains a failure, so the status is the one it would have been.
      MakeFixture(c.journal);
      run = RunTrackCliWithout(StandardStream::Error, how, c.arguments, scratch.Path());
      EXPECT_EQ(run.exitCode, all.exitCode);
      EXPECT_EQ(run.out, all.out);
      EXPECT_EQ(Difference(Files(Fixture()), after), "") << "without standard error";
    }
  }
}

}  // namespace
