/*
 * Runs the command-line program on a half-patched container under several names that Windows
 * resolves to one file. For each name a cut-off patch is set up again, then patch, restore and a
 * dry run must be refused with the file and its journal unchanged. Only then does recover run
 * under the same name, and since it must bring back the original bytes, it also readies the file
 * for the next name.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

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
  // On success the call returns the length without the terminating zero, so the resize drops the
  // unused rest of the buffer; on failure it returns 0 and the name becomes empty.
  shortName.resize(GetShortPathNameW(full.c_str(), shortName.data(), MAX_PATH));
  std::wstring slashes = full;
  std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
  std::vector<std::pair<const char*, std::wstring>> cases = {
      {"a trailing dot", full + L"."},
      {"a trailing space", full + L" "},
      {"another case", WindowText(Box()) + L"\\bgmlink-MODDED.G1L"},
      {"forward slashes", slashes},
  };
  // A volume with short names turned off has no such spelling to try.
  if (NameInFolder(shortName) != NameInFolder(full)) {
    cases.insert(cases.begin(), {"its short 8.3 name", shortName});
  } else {
    std::cout << "no 8.3 name for " << ToUtf8(full) << " on this volume: not tried\n";
  }
  fs::create_directories(Box() / L"mods");
  const std::wstring mods = WindowText(Box() / L"mods");
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    const std::wstring& spelling = name;
    // The cut-off patch was given the file's own name.
    TearAfter(Modded(), 20000);
    const fs::path journal = Modded().wstring() + L".journal";
    const Bytes torn = ReadBytes(Modded());
    const Bytes before = ReadBytes(journal);
    for (const auto& arguments :
         std::vector<std::vector<std::wstring>>{{L"patch", spelling, mods},
                                                {L"restore", spelling},
                                                {L"patch", L"--dry-run", spelling, mods}}) {
      const ProgramRun run = RunTrackCliProgram(arguments, work.Path());
      EXPECT_EQ(run.exitCode, 1) << ToUtf8(arguments.front());
      // The journal is named after the file itself, while the patch is reported under the spelling
      // given on the command line.
      EXPECT_NE(Text(run.err).find(L"BGMLink-modded.g1l.journal: an earlier patch of " + spelling +
                                   L" was cut off"),
                std::wstring::npos)
          << run.err;
      EXPECT_EQ(ReadBytes(Modded()), torn);
      EXPECT_EQ(ReadBytes(journal), before);
    }
    const ProgramRun recover = RunTrackCliProgram({L"recover", spelling}, work.Path());
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_TRUE(StartsWith(Text(recover.out), L"restored 2 ranges (51,000 bytes) of " + spelling))
        << recover.out;
    EXPECT_EQ(ReadBytes(Modded()), original);
    EXPECT_FALSE(fs::exists(journal));
    // No journal of its own spelling was made or left anywhere.
    std::vector<fs::path> left;
    // A journal made under another spelling would lie beside the container, so anything here but
    // the container and the mods folder counts as left over.
    for (const auto& entry : fs::directory_iterator(Box())) {
      if (entry.path().filename() != L"mods" && entry.path() != Modded()) {
        left.push_back(entry.path().filename());
      }
    }
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front().string();
  }
}

}  // namespace
