#include <gtest/gtest.h>

#include "common/OutputFile.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"

namespace {

const std::byte* Data(const Bytes& bytes) { return bytes.data(); }

TEST(OutputFile, CreateAlwaysTruncatesAnExistingFile) {
  TempFolder folder;
  WriteBytes(folder.Path() / "out.bin", AsciiBytes("a much longer earlier content"));
  {
    OutputFile file(PlatformFileSystem());
    ASSERT_FALSE(file.Create(folder.Text("out.bin")).Failed());
    const Bytes content = AsciiBytes("new");
    ASSERT_FALSE(file.Write(Data(content), content.size()).Failed());
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "out.bin"), AsciiBytes("new"));
}

TEST(OutputFile, CreateInAMissingFolderFailsWithThePathCode) {
  TempFolder folder;
  OutputFile file(PlatformFileSystem());
  const SystemCallResult created =
      file.Create(folder.Text("missing") + FolderSeparator() + L"out.bin");
  ASSERT_TRUE(created.Failed());
  EXPECT_EQ(created.ErrorCode(), ErrorCodes().pathNotFound);
}

TEST(OutputFile, AFileInUseElsewhereIsNeitherOpenedNorTruncated) {
  TempFolder folder;
  WriteBytes(folder.Path() / "out.bin", AsciiBytes("keep me"));
  {
    const auto holder = HoldExclusively(folder.Path() / "out.bin");
    OutputFile file(PlatformFileSystem());
    const SystemCallResult created = file.Create(folder.Text("out.bin"));
    ASSERT_TRUE(created.Failed());
    EXPECT_EQ(created.ErrorCode(), ErrorCodes().sharingViolation);
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "out.bin"), AsciiBytes("keep me"));
}

TEST(OutputFile, IsClosedOnDestructionAndOnlyOnce) {
  TempFolder folder;
  FaultInjectingFileSystem files(PlatformFileSystem());
  {
    OutputFile file(files);
    ASSERT_FALSE(file.Create(folder.Text("a.bin")).Failed());
    file.Close();
  }
  EXPECT_EQ(files.Log(), (std::vector<std::string>{"CreateOutput f1", "CloseFile f1"}));
  EXPECT_TRUE(files.Outstanding().empty());
}

}  // namespace
