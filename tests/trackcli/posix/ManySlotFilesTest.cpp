#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "UnderUlimit.h"
#include "common/Utf8.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// The built program with more slot files than it may hold descriptors, under
// a bound on its address space, and within a few MiB of memory whatever the
// container's size.

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSlots = 2000;
constexpr std::size_t kSlotSize = 64;
constexpr std::size_t kHeader = 16;
constexpr int kDescriptorLimit = 1024;

// The program with its descriptor limit lowered first, and its address space
// too when one is given (in KiB).
ProgramRun RunLimited(const std::vector<std::wstring>& arguments, const fs::path& scratch,
                      std::uint64_t addressSpace = 0) {
  std::wstring limit = L"-n " + std::to_wstring(kDescriptorLimit);
  if (addressSpace != 0) {
    limit += L" && ulimit -v " + std::to_wstring(addressSpace);  // sh takes one limit a call
  }
  return RunTrackCliUnderUlimit(limit, arguments, scratch);
}

// "KOVS", then the slot's number over and over, cut to size: every slot file
// differs from its neighbours and from the slot it replaces.
Bytes SlotFile(std::size_t slot, std::size_t size) {
  const std::string number = std::to_string(slot) + ".";
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::byte>(i < 4 ? "KOVS"[i] : number[i % number.size()]);
  }
  return bytes;
}

// A header, then slots of "KOVS" and letters that never make another marker.
Bytes ManySlotContainer(std::size_t count) {
  Bytes container(kHeader, std::byte{'h'});
  for (std::size_t slot = 0; slot < count; ++slot) {
    const std::size_t at = container.size();
    container.resize(at + kSlotSize, static_cast<std::byte>('a' + slot % 8));
    std::memcpy(container.data() + at, "KOVS", 4);
  }
  return container;
}

// A file for each slot in mods, each a little shorter than its slot; the
// container as the patch is to leave it.
Bytes PutSlotFiles(const fs::path& mods, const Bytes& container, std::size_t count) {
  fs::create_directories(mods);
  Bytes expected = container;
  for (std::size_t slot = 1; slot <= count; ++slot) {
    const Bytes file = SlotFile(slot, kSlotSize - slot % 40);
    WriteBytes(mods / (std::to_string(slot) + ".kvs"), file);
    std::memcpy(expected.data() + kHeader + (slot - 1) * kSlotSize, file.data(), file.size());
  }
  return expected;
}

TEST(ManySlotFiles, APatchOfTwoThousandSlotsNeedsNoDescriptorPerFile) {
  TempFolder work;
  const Bytes container = ManySlotContainer(kSlots);
  const fs::path containerPath = work.Path() / "many.g1l";
  WriteBytes(containerPath, container);
  fs::create_directories(work.Path() / "tracks");
  ProgramRun run =
      RunLimited({L"split", WindowText(containerPath), work.Text("tracks")}, work.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(fs::exists(work.Path() / "tracks" / (std::to_string(kSlots) + ".kvs")));

  const Bytes expected = PutSlotFiles(work.Path() / "mods", container, kSlots);
  run = RunLimited({L"patch", L"--slots", work.Text("tracks/bgmlist.txt"),
                    WindowText(containerPath), work.Text("mods")},
                   work.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(ToUtf8(L"2,000 slots replaced in " + WindowText(containerPath) + L"\n")),
            std::string::npos)
      << run.out.substr(run.out.size() > 500 ? run.out.size() - 500 : 0);
  EXPECT_TRUE(ReadBytes(containerPath) == expected);
}

// The sanitizer build's shadow memory fits no bound on memory: those cases
// run against the shipped build (the release test preset names it).
bool ProgramIsTheSanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return std::getenv("TRACKKIT_TRACKCLI") == nullptr;
#else
  return false;
#endif
}

// "N START~END SIZE" as split writes it.
std::string ListLine(std::size_t slot, std::uint32_t start, std::uint32_t end) {
  char line[64];
  std::snprintf(line, sizeof line, "%zu %08X~%08X %08X\r\n", slot, start, end, end - start);
  return line;
}

TEST(ManySlotFiles, APatchOfAHundredThousandSlotsFitsInTwoHundredMegabytesOfAddressSpace) {
  if (ProgramIsTheSanitizerBuild()) {
    GTEST_SKIP() << "the sanitizer build reserves more address space than the bound";
  }
  constexpr std::size_t kMany = 100000;
  TempFolder work;
  const Bytes container = ManySlotContainer(kMany);
  // The track list split would write, made here: split itself would write
  // 100,000 files first.
  std::string list;
  for (std::size_t slot = 0; slot < kMany; ++slot) {
    const auto at = static_cast<std::uint32_t>(kHeader + slot * kSlotSize);
    list += ListLine(slot + 1, at, static_cast<std::uint32_t>(at + kSlotSize));
  }
  const fs::path containerPath = work.Path() / "many.g1l";
  WriteBytes(containerPath, container);
  WriteBytes(work.Path() / "bgmlist.txt", AsciiBytes(list));
  const Bytes expected = PutSlotFiles(work.Path() / "mods", container, kMany);
  const ProgramRun run = RunLimited({L"patch", L"--slots", work.Text("bgmlist.txt"),
                                     WindowText(containerPath), work.Text("mods")},
                                    work.Path(), 200000);
  EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(ToUtf8(L"100,000 slots replaced in " + WindowText(containerPath) + L"\n")),
            std::string::npos)
      << run.out.substr(run.out.size() > 500 ? run.out.size() - 500 : 0);
  EXPECT_TRUE(ReadBytes(containerPath) == expected);
}

// The program run under time(1), which adds its peak resident set in KiB
// as the last line of standard error (taken off err again).
ProgramRun RunMeasured(const std::vector<std::wstring>& arguments, const fs::path& scratch,
                       long& peak) {
  std::vector<std::wstring> measured{L"-f", L"peak %M", WindowText(TrackCliProgramPath())};
  measured.insert(measured.end(), arguments.begin(), arguments.end());
  ProgramRun run = RunProgram("/usr/bin/time", measured, scratch);
  const std::size_t last = run.err.rfind("peak ");
  peak = last == std::string::npos ? -1 : std::stol(run.err.substr(last + 5));
  run.err.erase(last == std::string::npos ? run.err.size() : last);
  return run;
}

TEST(BoundedMemory, TheProgramPatchesAndRestoresEverySlotInThirtyTwoMebibytes) {
  if (ProgramIsTheSanitizerBuild()) {
    GTEST_SKIP() << "the sanitizer build's shadow memory fits no bound";
  }
  constexpr long kBound = 32 * 1024;  // KiB
  TempFolder work;
  const fs::path containerPath = work.Path() / "BGMLink.g1l";
  WriteReferenceContainer(containerPath);
  fs::create_directories(work.Path() / "mods");
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    const std::uint32_t size = SlotOffsets[slot] - SlotOffsets[slot - 1];
    WriteBytes(work.Path() / "mods" / (std::to_string(slot) + ".kvs"), SlotFile(slot, size));
  }
  long patchPeak = 0;
  const ProgramRun patch =
      RunMeasured({L"patch", L"--backup", WindowText(containerPath), work.Text("mods")},
                  work.Path(), patchPeak);
  ASSERT_EQ(patch.exitCode, 0) << patch.err;
  ASSERT_NE(patch.out.find("70 slots replaced"), std::string::npos) << patch.out;
  EXPECT_GT(patchPeak, 0);
  EXPECT_LE(patchPeak, kBound) << "patch of every slot, KiB";
  long restorePeak = 0;
  const ProgramRun restore =
      RunMeasured({L"restore", WindowText(containerPath)}, work.Path(), restorePeak);
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  ASSERT_NE(restore.out.find("70 slots restored"), std::string::npos) << restore.out;
  EXPECT_EQ(DifferenceFromReference(containerPath), "");
  EXPECT_GT(restorePeak, 0);
  EXPECT_LE(restorePeak, kBound) << "restore of every slot, KiB";
  std::cout << "peak resident: patch " << patchPeak << " KiB, restore " << restorePeak << " KiB\n";
}

}  // namespace
