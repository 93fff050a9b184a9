#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../JournalBytes.h"
#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// recover of the full-size container whose every slot a torn patch was
// writing: the journal holds nearly the whole container, and recover reads
// it and the container through one buffer, so it peaks at a few MiB
// whatever their size.

namespace {

namespace fs = std::filesystem;

constexpr long kPeakLimitKiB = 32 * 1024;
// A sanitizer's runtime alone takes more than the limit; a build without
// one starts in a couple of MiB.
constexpr long kSanitizedStartKiB = 16 * 1024;

// The peak resident memory /usr/bin/time saw of the program it ran, from
// the last line of standard error; -1 if there is none.
long PeakKiB(const std::string& err) {
  const std::size_t end = err.find_last_not_of('\n');
  if (end == std::string::npos) {
    return -1;
  }
  const std::size_t start = err.find_last_of('\n', end);
  const std::string line = err.substr(start == std::string::npos ? 0 : start + 1);
  try {
    return std::stol(line);
  } catch (...) {
    return -1;
  }
}

TEST(TrackCliRecoverMemory, PuttingBackEverySlotOfTheFullContainerTakesAFewMiB) {
  const fs::path time = "/usr/bin/time";
  if (!fs::exists(time)) {
    GTEST_SKIP() << "/usr/bin/time is not installed (scripts/bootstrap installs it)";
  }
  TempFolder work;
  const fs::path container = work.Path() / "BGMLink.g1l";
  WriteReferenceContainer(container);
  const Bytes original = ReadBytes(container);

  std::vector<JournalRange> ranges;
  std::vector<Bytes> replacements;
  std::vector<Patch> torn;
  std::uint64_t bytes = 0;
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    ranges.push_back({SlotOffsets[slot - 1], SlotSize(slot)});
    replacements.push_back(ReplacementStream(SlotSize(slot), slot));
    bytes += SlotSize(slot);
  }
  WriteBytes(work.Path() / "BGMLink.g1l.journal", Format2Journal(original, ranges, replacements));
  // The copy cut in the middle of slot 40: those before it written, and
  // part of one chunk of it.
  Bytes left = original;
  for (std::uint32_t slot = 1; slot <= 40; ++slot) {
    const Bytes& stream = replacements[slot - 1];
    const std::size_t copied = slot < 40 ? stream.size() : stream.size() / 2 + 100;
    std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(copied),
              left.begin() + SlotOffsets[slot - 1]);
  }
  WriteBytes(container, left);
  left.clear();
  left.shrink_to_fit();

  const std::wstring path = WindowText(container);
  const ProgramRun run = RunProgram(
      time, {L"-f", L"%M", TrackCliProgramPath().wstring(), L"recover", path}, work.Path());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // Every byte after the 304 of the header.
  ASSERT_EQ(bytes, 161697280u);
  EXPECT_EQ(FromUtf8(run.out), L"restored 70 ranges (161,697,280 bytes) of " + path + L" from " +
                                   path +
                                   L".journal; the container is as it was before the patch\n");
  EXPECT_EQ(DifferenceFromReference(container), "");
  EXPECT_FALSE(fs::exists(work.Path() / "BGMLink.g1l.journal"));
  const long peak = PeakKiB(run.err);
  ASSERT_GT(peak, 0) << run.err;
  // What the program takes before it reads anything, measured the same way.
  const ProgramRun idle =
      RunProgram(time, {L"-f", L"%M", TrackCliProgramPath().wstring(), L"--version"}, work.Path());
  const long start = PeakKiB(idle.err);
  ASSERT_GT(start, 0) << idle.err;
  EXPECT_LE(peak - start, kPeakLimitKiB)
      << "recover peaked at " << peak << " KiB, " << start << " KiB at its start";
  if (start < kSanitizedStartKiB) {
    EXPECT_LE(peak, kPeakLimitKiB) << "recover peaked at " << peak << " KiB";
  }
  std::cout << "[ memory ] recover of " << ranges.size() << " slots (" << bytes
            << " bytes) peaked at " << peak << " KiB resident, " << start << " KiB at its start\n";
}

}  // namespace
