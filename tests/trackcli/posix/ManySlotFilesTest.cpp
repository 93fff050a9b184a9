#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "UnderUlimit.h"
#include "common/Utf8.h"
#include "support/TempFolder.h"

// The built program with more slot files than it may hold descriptors.

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSlots = 2000;
constexpr std::size_t kSlotSize = 64;
constexpr std::size_t kHeader = 16;
constexpr int kDescriptorLimit = 1024;

ProgramRun RunLimited(const std::vector<std::wstring>& arguments, const fs::path& scratch) {
  return RunTrackCliUnderUlimit(L"-n " + std::to_wstring(kDescriptorLimit), arguments, scratch);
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

TEST(ManySlotFiles, APatchOfTwoThousandSlotsNeedsNoDescriptorPerFile) {
  TempFolder work;
  // A header, then slots of "KOVS" and letters that never make another marker.
  Bytes container(kHeader, std::byte{'h'});
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    const std::size_t at = container.size();
    container.resize(at + kSlotSize, static_cast<std::byte>('a' + slot % 8));
    std::memcpy(container.data() + at, "KOVS", 4);
  }
  const fs::path containerPath = work.Path() / "many.g1l";
  WriteBytes(containerPath, container);
  fs::create_directories(work.Path() / "tracks");
  ProgramRun run =
      RunLimited({L"split", WindowText(containerPath), work.Text("tracks")}, work.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(fs::exists(work.Path() / "tracks" / (std::to_string(kSlots) + ".kvs")));

  fs::create_directories(work.Path() / "mods");
  Bytes expected = container;
  for (std::size_t slot = 1; slot <= kSlots; ++slot) {
    const Bytes file = SlotFile(slot, kSlotSize - slot % 40);
    WriteBytes(work.Path() / "mods" / (std::to_string(slot) + ".kvs"), file);
    std::memcpy(expected.data() + kHeader + (slot - 1) * kSlotSize, file.data(), file.size());
  }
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

}  // namespace
