#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "../JournalIdentity.h"
#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/OutputText.h"

// Every spelling Windows opens as the one file finds its one journal: the
// handle's final path names it, not the text typed.

namespace {

namespace fs = std::filesystem;

std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

class JournalSpellings : public CutOffPatchFixture {
 protected:
  fs::path Modded() const { return Box() / L"BGMLink-modded.g1l"; }
};

TEST_F(JournalSpellings, EverySpellingOfTheFileFindsItsOneJournal) {
  WriteBytes(Modded(), original);
  const std::wstring full = WindowText(Modded());
  std::wstring shortName(MAX_PATH, L'\0');
  shortName.resize(GetShortPathNameW(full.c_str(), shortName.data(), MAX_PATH));
  std::wstring slashes = full;
  std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
  const struct {
    const char* what;
    std::wstring name;
  } cases[] = {
      {"its short 8.3 name", shortName},
      {"a trailing dot", full + L"."},
      {"a trailing space", full + L" "},
      {"another case", WindowText(Box()) + L"\\bgmlink-MODDED.G1L"},
      {"forward slashes", slashes},
  };
  fs::create_directories(Box() / L"mods");
  const std::wstring mods = WindowText(Box() / L"mods");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (NameInFolder(c.name) == NameInFolder(full) && c.name.find(L'/') == std::wstring::npos) {
      // Without short names on the volume there is no such spelling to try.
      ADD_FAILURE() << "no 8.3 name for " << ToUtf8(full) << ": " << ToUtf8(c.name);
      continue;
    }
    // The cut-off patch was given the file's own name.
    TearAfter(Modded(), 20000);
    const fs::path journal = Modded().wstring() + L".journal";
    const Bytes torn = ReadBytes(Modded());
    const Bytes before = ReadBytes(journal);
    for (const auto& arguments :
         std::vector<std::vector<std::wstring>>{{L"patch", c.name, mods},
                                                {L"restore", c.name},
                                                {L"patch", L"--dry-run", c.name, mods}}) {
      const ProgramRun run = RunTrackCliProgram(arguments, work.Path());
      EXPECT_EQ(run.exitCode, 1) << ToUtf8(arguments.front());
      EXPECT_NE(Text(run.err).find(L"BGMLink-modded.g1l.journal: an earlier patch of " + c.name +
                                   L" was cut off"),
                std::wstring::npos)
          << run.err;
      EXPECT_EQ(ReadBytes(Modded()), torn);
      EXPECT_EQ(ReadBytes(journal), before);
    }
    const ProgramRun recover = RunTrackCliProgram({L"recover", c.name}, work.Path());
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_TRUE(StartsWith(Text(recover.out), L"restored 2 ranges (51,000 bytes) of " + c.name))
        << recover.out;
    EXPECT_EQ(ReadBytes(Modded()), original);
    EXPECT_FALSE(fs::exists(journal));
    // No journal of its own spelling was made or left anywhere.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(Box())) {
      if (entry.path().filename() != L"mods" && entry.path() != Modded()) {
        left.push_back(entry.path().filename());
      }
    }
    EXPECT_TRUE(left.empty()) << left.front().string();
  }
}

}  // namespace
