#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "JournalBytes.h"
#include "JournalIdentity.h"
#include "RunProgram.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/SyntheticBytes.h"
#include "support/TrackcliDocuments.h"

// A container is known by the file that was opened: through the built
// program, a file of two names, and journals of 1.0.0's format whose check
// proves or does not prove whose they are.

namespace {

namespace fs = std::filesystem;

std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

class JournalIdentity : public CutOffPatchFixture {};

TEST_F(JournalIdentity, AFileOfTwoNamesIsNeitherPatchedNorRestoredAndRecoverSaysItCannotKnow) {
  // A patch through the first name was cut off; then the file got a second
  // name, as a mod manager's hard links give it.
  TearAfter(ContainerFile(), 20000);
  fs::create_directories(Box() / "game");
  const fs::path other = Box() / "game" / "BGMLink.g1l";
  fs::create_hard_link(ContainerFile(), other);
  fs::create_directories(Box() / "mods");
  WriteBytes(other.string() + ".bak", original);
  const Bytes torn = ReadBytes(ContainerFile());
  const Bytes journal = ReadBytes(JournalFile());
  const std::wstring name = WindowText(other);
  const std::wstring mods = WindowText(Box() / "mods");
  const std::wstring refused = name + L" has 2 names (hard links to one file): ";
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring says;
  } cases[] = {
      {{L"patch", name, mods}, refused},
      {{L"patch", L"--dry-run", name, mods}, refused},
      {{L"patch", L"--backup", name, mods}, refused},
      {{L"restore", name}, refused},
      {{L"restore", L"--dry-run", name, L"1"}, refused},
      {{L"recover", name},
       L"no journal beside " + name + L", but it has 2 names (hard links to one file): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments.front() + L" " + c.arguments[1]));
    const ProgramRun run = RunTrackCliProgram(c.arguments, work.Path());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(StartsWith(Text(run.err), c.says)) << run.err;
    EXPECT_EQ(ReadBytes(ContainerFile()), torn);
    EXPECT_EQ(ReadBytes(JournalFile()), journal);
    EXPECT_FALSE(fs::exists(other.string() + ".journal"));
    EXPECT_FALSE(fs::exists(other.string() + ".bak.partial"));
  }
  const ProgramRun json = RunTrackCliProgram({L"recover", L"--json", name}, work.Path());
  EXPECT_EQ(json.exitCode, 1);
  const auto document = ParseTrackcliDocument<nlohmann::json>(json.out);
  EXPECT_EQ(document["found"], "several-names");
  EXPECT_EQ(document["names"], 2);
  EXPECT_EQ(document["journals"], nlohmann::json::array());
  // Through the name the patch was given its journal is found and judged.
  const ProgramRun patch = RunTrackCliProgram({L"patch", Container(), mods}, work.Path());
  EXPECT_EQ(patch.exitCode, 1);
  EXPECT_TRUE(StartsWith(Text(patch.err), JournalPath(Container()) + L": an earlier patch of "))
      << patch.err;
  EXPECT_EQ(ReadBytes(ContainerFile()), torn);
  const ProgramRun recover = RunTrackCliProgram({L"recover", Container()}, work.Path());
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
  EXPECT_TRUE(StartsWith(Text(recover.out), L"restored 2 ranges (51,000 bytes) of "))
      << recover.out;
  EXPECT_EQ(ReadBytes(other), original);
  EXPECT_FALSE(fs::exists(JournalFile()));
  // Whole again, but still of two names: recover still cannot know.
  EXPECT_EQ(RunTrackCliProgram({L"recover", name}, work.Path()).exitCode, 1);
}

TEST_F(JournalIdentity, AFormatOneJournalIsRestoredOnlyWhenItsCheckReachesPastTheHeader) {
  // Another copy of the game: the same size and header, other bytes after.
  Bytes otherCopy = original;
  for (const std::size_t at : {std::size_t{2000}, std::size_t{100000}}) {
    otherCopy[at] ^= std::byte{0x20};
  }
  // A patch of every slot leaves nothing outside its ranges but the header.
  const std::vector<JournalRange> everything = {{300, 70000 - 300},
                                                {70000, original.size() - 70000}};
  const struct {
    const char* what;
    const Bytes* journalOf;
    std::vector<JournalRange> ranges;
    int exitCode;
    std::wstring says;
  } cases[] = {
      {"another copy's, checking only the header", &otherCopy, everything, 1,
       L" does not fit " + Container() +
           L" as it is now: it cannot be proven this container's: written by 1.0.0, it checks "
           L"only the 300 bytes before its first range"},
      {"this container's, checking only the header", &original, everything, 1,
       L" does not fit " + Container() + L" as it is now: it cannot be proven this container's"},
      {"another copy's, checking past the header", &otherCopy, kRanges, 1,
       L" does not fit " + Container() +
           L" as it is now: the container's bytes outside the journal's ranges differ"},
      {"this container's, checking past the header", &original, kRanges, 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes journal = Format1Journal(*c.journalOf, c.ranges);
    Bytes torn = original;
    for (const JournalRange& range : c.ranges) {
      const std::size_t half = static_cast<std::size_t>(range.length / 2);
      std::fill_n(torn.begin() + static_cast<std::ptrdiff_t>(range.offset), half, std::byte{0x5A});
    }
    WriteBytes(ContainerFile(), torn);
    WriteBytes(JournalFile(), journal);
    const ProgramRun run = RunTrackCliProgram({L"recover", Container()}, work.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.exitCode == 0) {
      EXPECT_TRUE(StartsWith(Text(run.out), L"restored 2 ranges")) << run.out;
      EXPECT_EQ(ReadBytes(ContainerFile()), original);
      EXPECT_FALSE(fs::exists(JournalFile()));
    } else {
      EXPECT_TRUE(StartsWith(Text(run.err), JournalPath(Container()) + c.says)) << run.err;
      EXPECT_NE(Text(run.err).find(L"Both are left as they are"), std::wstring::npos);
      EXPECT_EQ(ReadBytes(ContainerFile()), torn);
      EXPECT_EQ(ReadBytes(JournalFile()), journal);
    }
  }
}

// A patch that left out the first slot has only the container's header and
// the first slot's bytes in its sample. What the ranges hold weighs in: the
// original bytes a cut-off patch never reached, when there are enough of
// them; else the refusal says that 1.0.0 can put the journal back.
TEST_F(JournalIdentity, AFormatOneJournalWithoutTheFirstSlotIsWeighedByWhatItsRangesHold) {
  const std::vector<JournalRange> later = {{70000, 50000}, {150000, 3000}};
  const Bytes journal = Format1Journal(original, later);
  // The container as a patch leaves it that wrote `first` bytes of the
  // first range and `second` of the second.
  const auto tornAfter = [&](std::size_t first, std::size_t second) {
    Bytes torn = original;
    const Bytes patchBytes = Pattern(50000, 9);
    std::copy_n(patchBytes.begin(), first, torn.begin() + 70000);
    std::copy_n(patchBytes.begin(), second, torn.begin() + 150000);
    return torn;
  };
  const std::wstring unproven =
      L" does not fit " + Container() +
      L" as it is now: it cannot be proven this container's: written by 1.0.0, it checks only "
      L"the 4,096 bytes before its first range, which another copy of the container shares, and ";
  const std::wstring oldBuild =
      L". trackcli 1.0.0, the version that wrote it, can put it back if you know it is this "
      L"container's. Both are left as they are.";
  const struct {
    const char* what;
    Bytes torn;
    int exitCode;
    std::wstring says;
  } cases[] = {
      {"cut off in its first range", tornAfter(20000, 0), 0, L""},
      {"cut off before it wrote anything", tornAfter(0, 0), 0, L""},
      {"cut off in its last chunk", tornAfter(50000, 1000), 1,
       unproven +
           L"its ranges hold 1,448 of its original bytes after the last part a patch changed, "
           L"fewer than 4,096" +
           oldBuild},
      {"finished", tornAfter(50000, 3000), 1,
       unproven +
           L"its ranges hold 0 of its original bytes after the last part a patch changed, "
           L"fewer than 4,096" +
           oldBuild},
      {"changed after a part that holds its original bytes", tornAfter(0, 3000), 1,
       unproven +
           L"its ranges are not as a cut-off patch leaves them (a part changed after one that "
           L"holds its original bytes)" +
           oldBuild},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(ContainerFile(), c.torn);
    WriteBytes(JournalFile(), journal);
    const ProgramRun run = RunTrackCliProgram({L"recover", Container()}, work.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(Text(run.out), L"restored 2 ranges (53,000 bytes) of " + Container() + L" from " +
                                   JournalPath(Container()) +
                                   L"; the container is as it was before the patch\n");
      EXPECT_EQ(ReadBytes(ContainerFile()), original);
      EXPECT_FALSE(fs::exists(JournalFile()));
    } else {
      EXPECT_TRUE(StartsWith(Text(run.err), JournalPath(Container()) + c.says)) << run.err;
      EXPECT_EQ(ReadBytes(ContainerFile()), c.torn);
      EXPECT_EQ(ReadBytes(JournalFile()), journal);
    }
  }
}

}  // namespace
