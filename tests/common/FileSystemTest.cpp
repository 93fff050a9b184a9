/*
 * Runs the platform's real file system on files in temporary folders, checking both what happens
 * on disk and the system codes reported for failures. Expected codes come from ErrorCodes() and
 * separators from FolderSeparator(), so the same tests hold on each platform. Most tests make
 * their own folder, while the CheckBeforePatch fixture starts each of its tests with a small
 * container file. Those tests compare the checking profile with the patching one it stands in for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/FileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

FileSystem& Files() { return PlatformFileSystem(); }

std::wstring In(const std::wstring& folder, const std::wstring& name) {
  return folder + FolderSeparator() + name;
}

TEST(RenameNoReplace, MovesTheFileToAFreeName) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l.tmp", AsciiBytes("backup"));
  ASSERT_FALSE(
      Files().RenameNoReplace(folder.Text("c.g1l.tmp"), folder.Text("c.g1l.bak")).Failed());
  EXPECT_FALSE(fs::exists(folder.Path() / "c.g1l.tmp"));
  EXPECT_EQ(ReadBytes(folder.Path() / "c.g1l.bak"), AsciiBytes("backup"));
}

TEST(RenameNoReplace, LeavesBothFilesAloneWhenTheNameIsTaken) {
  TempFolder folder;
  WriteBytes(folder.Path() / "new", AsciiBytes("new"));
  WriteBytes(folder.Path() / "old", AsciiBytes("old"));
  const SystemCallResult renamed = Files().RenameNoReplace(folder.Text("new"), folder.Text("old"));
  ASSERT_TRUE(renamed.Failed());
  // The taken name must be reported as such and not replaced, so a caller can tell this from other
  // failures and both contents survive.
  EXPECT_EQ(renamed.ErrorCode(), ErrorCodes().fileExists);
  EXPECT_EQ(ReadBytes(folder.Path() / "new"), AsciiBytes("new"));
  EXPECT_EQ(ReadBytes(folder.Path() / "old"), AsciiBytes("old"));
}

TEST(RenameNoReplace, AMissingSourceFails) {
  TempFolder folder;
  const SystemCallResult renamed =
      Files().RenameNoReplace(folder.Text("missing"), folder.Text("there"));
  ASSERT_TRUE(renamed.Failed());
  EXPECT_EQ(renamed.ErrorCode(), ErrorCodes().fileNotFound);
  EXPECT_FALSE(fs::exists(folder.Path() / "there"));
}

TEST(QueryKind, TellsFilesFromFoldersAndFailsWithTheSystemCode) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVS"));
  fs::create_directories(folder.Path() / u8"音乐");
  const struct {
    std::wstring path;
    bool exists;
    // Compared only when the path exists; for the failing rows the code is checked instead.
    FileKind kind;
    SystemErrorCode code;
  } cases[] = {
      {folder.Text("c.g1l"), true, FileKind::Regular, 0},
      {folder.Text(u8"音乐"), true, FileKind::Directory, 0},
      {folder.Text("missing"), false, FileKind::Other, ErrorCodes().fileNotFound},
      {In(folder.Text("c.g1l"), L"x"), false, FileKind::Other, ErrorCodes().underAFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.size());
    // A value the answer would have to overwrite, or that must survive.
    FileKind kind = c.exists ? FileKind::Other : FileKind::Regular;
    const SystemCallResult queried = Files().QueryKind(c.path, kind);
    // The later checks depend on this one: ErrorCode is read only after a failure.
    ASSERT_EQ(queried.Failed(), !c.exists);
    if (c.exists) {
      EXPECT_EQ(kind, c.kind);
    } else {
      EXPECT_EQ(queried.ErrorCode(), c.code);
      EXPECT_EQ(kind, FileKind::Regular) << "left untouched";
    }
  }
}

TEST(FlushFolder, SucceedsOnTheFolderOfAFreshFile) {
  TempFolder folder;
  const std::wstring file = folder.Text("c.g1l.journal");
  NativeHandle handle = 0;
  ASSERT_FALSE(Files().CreateNew(file, handle).Failed());
  // The file's own contents are flushed and its handle closed before the folder, whose flush
  // concerns the entry that names the file.
  EXPECT_FALSE(Files().FlushFile(handle).Failed());
  EXPECT_FALSE(Files().CloseFile(handle).Failed());
  EXPECT_FALSE(Files().FlushFolder(FolderOfFile(file)).Failed());
}

TEST(FolderOfFile, CutsAtTheLastSeparator) {
  const std::wstring separator(1, FolderSeparator());
  const struct {
    std::wstring path;
    std::wstring folder;
  } cases[] = {
      {L"BGMLink.g1l", L"."},
      {L"music" + separator + L"BGMLink.g1l", L"music"},
      {L"a" + separator + L"b" + separator + L"c.kvs", L"a" + separator + L"b"},
      {L"音乐" + separator + L"1.kvs", L"音乐"},
  };
  for (const auto& c : cases) {
    // A bare file name gives "." rather than empty text, so the result can be used as a folder at
    // once.
    EXPECT_EQ(FolderOfFile(c.path), c.folder);
  }
}

TEST(Allocate, ReservesARangeInsideTheFileWithoutChangingIt) {
  TempFolder folder;
  // A pattern other than zero, so that a reservation which cleared its range would show up in the
  // comparison.
  const Bytes content(64 * 1024, std::byte{0x5A});
  WriteBytes(folder.Path() / "c.g1l", content);
  NativeHandle file = 0;
  ASSERT_FALSE(
      Files().OpenExisting(folder.Text("c.g1l"), AccessProfile::PatchInPlace, file).Failed());
  // Bytes 4,096 to 36,863 lie well inside the 65,536-byte file, so neither its length nor its
  // contents may change. The empty range after it must succeed as well.
  EXPECT_FALSE(Files().Allocate(file, 4096, 32 * 1024).Failed());
  EXPECT_FALSE(Files().Allocate(file, 0, 0).Failed());
  EXPECT_FALSE(Files().CloseFile(file).Failed());
  EXPECT_EQ(ReadBytes(folder.Path() / "c.g1l"), content);
}

// The dry run of a patch must fail exactly where the patch would, and still
// change nothing.
class CheckBeforePatch : public testing::Test {
 protected:
  void SetUp() override { WriteBytes(folder.Path() / "c.g1l", AsciiBytes("abcdef")); }
  std::wstring Container() const { return folder.Text("c.g1l"); }

  TempFolder folder;
};

TEST_F(CheckBeforePatch, MapsCopyOnWriteSoNothingReachesTheFile) {
  NativeHandle file = 0;
  ASSERT_FALSE(Files().OpenExisting(Container(), AccessProfile::CheckBeforePatch, file).Failed());
  NativeHandle mapping = 0;
  ASSERT_FALSE(Files().CreateMapping(file, AccessProfile::CheckBeforePatch, mapping).Failed());
  std::byte* view = nullptr;
  ASSERT_FALSE(Files().MapView(mapping, AccessProfile::CheckBeforePatch, view).Failed());
  // The view has to accept writes as a patch view does, but the change stays in a private copy of
  // the page. The file is read only after view, mapping and handle are released, when a change
  // that was going to reach it would have done so.
  view[0] = std::byte{'X'};
  EXPECT_EQ(view[0], std::byte{'X'});
  Files().UnmapView(view, 6);
  Files().CloseMapping(mapping);
  EXPECT_FALSE(Files().CloseFile(file).Failed());
  EXPECT_EQ(ReadBytes(folder.Path() / "c.g1l"), AsciiBytes("abcdef"));
}

TEST_F(CheckBeforePatch, SharesTheFileWithNobody) {
  NativeHandle file = 0;
  ASSERT_FALSE(Files().OpenExisting(Container(), AccessProfile::CheckBeforePatch, file).Failed());
  NativeHandle other = 0;
  // The second open only wants to read and is still refused: the check holds the file as
  // exclusively as the patch would.
  const SystemCallResult second =
      Files().OpenExisting(Container(), AccessProfile::ReadStreamFile, other);
  ASSERT_TRUE(second.Failed());
  EXPECT_EQ(second.ErrorCode(), ErrorCodes().sharingViolation);
  Files().CloseFile(file);
}

TEST_F(CheckBeforePatch, IsRefusedForAFileThatCannotBeWrittenLikeThePatch) {
  // An empty result means the file could not be made unwritable; the test is then skipped, because
  // both opens would succeed and prove nothing.
  const auto immutable = MakeImmutable(folder.Path() / "c.g1l");
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file unwritable for root here";
  }
  NativeHandle file = 0;
  const SystemCallResult check =
      Files().OpenExisting(Container(), AccessProfile::CheckBeforePatch, file);
  const SystemCallResult patch =
      Files().OpenExisting(Container(), AccessProfile::PatchInPlace, file);
  ASSERT_TRUE(check.Failed());
  ASSERT_TRUE(patch.Failed());
  // Equal codes matter as much as the two failures: the dry run has to report the same reason the
  // patch would give.
  EXPECT_EQ(check.ErrorCode(), patch.ErrorCode());
  // What the export reads is still open to it.
  ASSERT_FALSE(Files().OpenExisting(Container(), AccessProfile::ReadForExport, file).Failed());
  Files().CloseFile(file);
}

}  // namespace
