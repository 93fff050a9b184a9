#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "common/FolderPath.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "tracksplit/BufferedExport.h"

// trackcli's export takes a container up to the last size 32-bit offsets can
// end at, and refuses one a byte larger before reading it. The containers
// are sparse, and the first read of the one that is taken fails, so that
// not one of its 4 GiB is read.

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;

constexpr SystemErrorCode kInjectedCode = 5;

TEST(ExportSizeLimit, TheLargestContainerIsReadAndOneByteMoreIsRefused) {
  TempFolder work;
  const fs::path container = work.Path() / "huge.g1l";
  fs::create_directories(work.Path() / "out");
  const std::wstring prefix = EnsureTrailingSeparator(work.Text("out"));
  const struct {
    std::uint64_t size;
    bool refused;
  } cases[] = {
      {0xFFFFFFFFull, false},
      {0x100000000ull, true},
      {0x100000001ull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    WriteBytes(container, AsciiBytes("KOVS"));
    fs::resize_file(container, c.size);
    ASSERT_EQ(fs::file_size(container), c.size);
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(Call::ReadAt, 1, kInjectedCode);
    const ExportRecord record =
        RunBufferedExport(files, {}, WindowText(container), [&] { return prefix; });
    if (c.refused) {
      ASSERT_TRUE(record.refusal.has_value());
      EXPECT_EQ(record.refusal->size, c.size);
      EXPECT_TRUE(record.failures.empty());
    } else {
      EXPECT_FALSE(record.refusal.has_value());
      ASSERT_EQ(record.failures.size(), 1u);
      EXPECT_EQ(record.failures[0].code, kInjectedCode);
      EXPECT_EQ(ToUtf8(record.failures[0].path), ToUtf8(WindowText(container)));
    }
    EXPECT_FALSE(record.containerRead);
    EXPECT_TRUE(files.Outstanding().empty());
    EXPECT_TRUE(fs::is_empty(work.Path() / "out"));
  }
}

}  // namespace
