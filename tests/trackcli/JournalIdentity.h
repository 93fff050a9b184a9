#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "JournalBytes.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/Journal.h"

// A container beside the journal of a patch cut off during its copy, for
// the tests of how the journal is found through a file's names.
class CutOffPatchFixture : public ::testing::Test {
 protected:
  CutOffPatchFixture() {
    std::filesystem::create_directories(Box());
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
      patched.push_back(
          Pattern(static_cast<std::size_t>(kRanges[i].length), static_cast<std::uint32_t>(7 + i)));
    }
  }

  std::filesystem::path Box() const { return work.Path() / "box"; }
  std::filesystem::path ContainerFile() const { return Box() / "BGMLink.g1l"; }
  std::filesystem::path JournalFile() const { return Box() / "BGMLink.g1l.journal"; }
  std::wstring Container() const { return WindowText(ContainerFile()); }

  // Writes the original to file, then the journal a patch through `name`
  // writes beside it (where 1.0.0 put it, and this version when name is the
  // file's own), then the container as a kill after `copied` bytes of the
  // second range leaves it.
  void TearAfter(const std::filesystem::path& file, std::size_t copied,
                 const std::wstring& name = {}) {
    const std::wstring given = name.empty() ? WindowText(file) : name;
    WriteBytes(file, original);
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(container.OpenAndMap(given, [](std::uint64_t) { return true; }).Mapped());
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(given), given, container,
                                 kRanges, {patched[0].data(), patched[1].data()})
                    .Succeeded());
    container.Release();
    Bytes torn = original;
    std::copy(patched[0].begin(), patched[0].end(), torn.begin() + 300);
    std::copy(patched[1].begin(),
              patched[1].begin() + static_cast<std::ptrdiff_t>(std::min(copied, patched[1].size())),
              torn.begin() + 70000);
    WriteBytes(file, torn);
  }

  static constexpr std::size_t kContainerSize = 3 * 65536 + 123;
  // Two ranges as slot starts give them; the second spans many chunks.
  const std::vector<JournalRange> kRanges = {{300, 1000}, {70000, 50000}};

  TempFolder work;
  const Bytes original = Pattern(kContainerSize, 1);
  std::vector<Bytes> patched;
};
