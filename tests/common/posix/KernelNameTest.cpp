#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/FileSystem.h"
#include "common/Utf8.h"
#include "support/TempFolder.h"

// What an open file is, asked of the descriptor: the kernel's name for it
// counts only while that name still leads to the same inode.

namespace {

namespace fs = std::filesystem;

TEST(KernelName, ANameThatNowLeadsToAnotherFileOfTheSameDiskIsNoIdentity) {
  TempFolder work;
  FileSystem& files = PlatformFileSystem();
  const fs::path path = work.Path() / "c.g1l";
  WriteBytes(path, AsciiBytes("the file opened"));
  NativeHandle file = 0;
  ASSERT_FALSE(files.OpenExisting(WindowText(path), AccessProfile::ReadStreamFile, file).Failed());
  FileIdentity identity;
  ASSERT_FALSE(files.QueryIdentity(file, identity).Failed());
  EXPECT_EQ(ToUtf8(identity.path), ToUtf8(WindowText(path)));

  // Removed, the kernel names it "c.g1l (deleted)": a file of that name
  // beside it is another file of the same disk.
  fs::remove(path);
  WriteBytes(work.Path() / "c.g1l (deleted)", AsciiBytes("another file"));
  FileIdentity after;
  const SystemCallResult asked = files.QueryIdentity(file, after);
  EXPECT_TRUE(asked.Failed()) << ToUtf8(after.path);
  EXPECT_EQ(asked.ErrorCode(), static_cast<SystemErrorCode>(ENOENT));
  files.CloseFile(file);
}

}  // namespace
