#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RecordingConsole.h"
#include "support/ReferenceContainer.h"
#include "support/ReferenceContainerSuite.h"
#include "support/SlotFiles.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackcli/TrackCli.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// What the documents say when a write stops half way: a patch whose copy
// stopped says that recover is needed, and a recover that stopped counts
// what it had put back.

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Json = nlohmann::json;

class LeftForRecoverTest : public ReferenceContainerSuite {
 protected:
  static std::wstring Container() { return WindowText(ContainerPath()); }
  static fs::path JournalFile() { return shared->Path() / "BGMLink.g1l.journal"; }

  Json Run(const std::vector<std::wstring>& arguments, FileSystem& files, int status) {
    touched = true;
    RecordingConsole console;
    EXPECT_EQ(RunTrackCli(arguments, files, console), status) << ToUtf8(console.err);
    return ParseTrackcliDocument<Json>(ToUtf8(console.out));
  }

  TempFolder mods;
};

TEST_F(LeftForRecoverTest, AStoppedCopySaysRecoverIsNeededAndRecoverCountsWhatItPutBack) {
#ifdef _WIN32
  GTEST_SKIP() << "the patch holds the slot file without sharing here";
#endif
  constexpr std::size_t kStreamSize = 1000;
  constexpr std::uint32_t kSlots[] = {9, 20, 55};
  for (const std::uint32_t slot : kSlots) {
    // One write each when put back: no range crosses a MiB.
    ASSERT_EQ(SlotOffsets[slot - 1] >> 20, (SlotOffsets[slot - 1] + kStreamSize - 1) >> 20);
    WriteSlotFile(mods.Path(), slot, ReplacementStream(kStreamSize, slot));
  }

  // A patch that ends before its journal: nothing for recover.
  {
    FaultInjectingFileSystem files(PlatformFileSystem());
    EXPECT_EQ(Run({L"patch", L"--json", L"--dry-run", Container(), mods.Text()}, files,
                  0)["recover_needed"],
              false);
  }

  // Another program removes slot 20's file once the journal is complete:
  // slot 9 is written, the copy stops there and the journal stays.
  FaultInjectingFileSystem removing(PlatformFileSystem());
  removing.BeforeCall(Call::CloseFile, L"BGMLink.g1l.journal", 1,
                      [&] { fs::remove(mods.Path() / "20.kvs"); });
  const Json patched = Run({L"patch", L"--json", Container(), mods.Text()}, removing, 1);
  EXPECT_EQ(patched["slots"][8]["outcome"], "replaced");
  EXPECT_NE(patched["slots"][19]["outcome"], "replaced");
  EXPECT_EQ(patched["flushed"], false);
  EXPECT_EQ(patched["recover_needed"], true);
  ASSERT_TRUE(fs::exists(JournalFile()));
  EXPECT_NE(DifferenceFromReference(ContainerPath()), "");

  // The second range's write back fails, as a failing disk fails it.
  FaultInjectingFileSystem failing(PlatformFileSystem());
  failing.FailCall(Call::WriteAt, 2, 5);  // EIO
  const Json partly = Run({L"recover", L"--json", Container()}, failing, 1);
  EXPECT_EQ(partly["found"], "partly-put-back");
  EXPECT_EQ(partly["journals"][0]["found"], "partly-put-back");
  EXPECT_EQ(partly["journals"][0]["ranges_put_back"], 1);
  EXPECT_EQ(partly["journals"][0]["bytes_put_back"], kStreamSize);
  EXPECT_EQ(partly["ranges_put_back"], 1);
  EXPECT_EQ(partly["bytes_put_back"], kStreamSize);
  EXPECT_TRUE(fs::exists(JournalFile()));
  // Slot 9, the only one the patch changed, is back already.
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");

  FaultInjectingFileSystem files(PlatformFileSystem());
  const Json recovered = Run({L"recover", L"--json", Container()}, files, 0);
  EXPECT_EQ(recovered["found"], "put-back");
  EXPECT_EQ(recovered["ranges_put_back"], 3);
  EXPECT_EQ(recovered["bytes_put_back"], 3 * kStreamSize);
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

}  // namespace
