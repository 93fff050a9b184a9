/*
 * Tests the container that opens a file, maps it and exposes its bytes, in the order Open,
 * CreateMapping, MapView. Real files show what each access profile lets through to the disk and
 * how it shares the file. The fault-injecting file system adds a log of calls, which proves that
 * every handle is released, in the right order, also when a step fails halfway. Release happens in
 * the destructor, so several tests put the container in an inner block and check the results after
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/MappedContainer.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"

namespace {

using Call = FaultInjectingFileSystem::Call;
using Log = std::vector<std::string>;

constexpr AccessProfile kAllProfiles[] = {AccessProfile::ReadForExport, AccessProfile::PatchInPlace,
                                          AccessProfile::ReadStreamFile};

// Runs every step; true when all of them worked.
bool OpenAndMap(MappedContainer& container, const std::wstring& path) {
  // The && stops at the first failed step, so a later step is never called without the one it
  // builds on.
  return !container.Open(path).Failed() && !container.CreateMapping().Failed() &&
         !container.MapView().Failed();
}

TEST(MappedContainer, MapsTheWholeFileInEveryProfile) {
  TempFolder folder;
  const Bytes content = AsciiBytes("0123456789KOVS tail");
  WriteBytes(folder.Path() / "c.g1l", content);
  for (const AccessProfile profile : kAllProfiles) {
    MappedContainer container(PlatformFileSystem(), profile);
    ASSERT_TRUE(OpenAndMap(container, folder.Text("c.g1l")));
    ASSERT_EQ(container.Size(), content.size());
    EXPECT_EQ(std::memcmp(container.View(), content.data(), content.size()), 0);
  }
}

TEST(MappedContainer, OnlyPatchInPlaceChangesReachTheFile) {
  const struct {
    AccessProfile profile;
    const char* afterRelease;
  } cases[] = {{AccessProfile::ReadForExport, "abcdef"},
               {AccessProfile::ReadStreamFile, "abcdef"},
               {AccessProfile::PatchInPlace, "XYcdef"}};
  for (const auto& c : cases) {
    // A new folder for each profile, so a change made under one cannot be taken for the work of
    // another.
    TempFolder folder;
    WriteBytes(folder.Path() / "c.g1l", AsciiBytes("abcdef"));
    {
      MappedContainer container(PlatformFileSystem(), c.profile);
      ASSERT_TRUE(OpenAndMap(container, folder.Text("c.g1l")));
      // Writing to the view must work in all three profiles. In the two reading ones it changes
      // only private memory, so the file still holds "abcdef" afterwards.
      std::memcpy(container.View(), "XY", 2);
    }
    EXPECT_EQ(ReadBytes(folder.Path() / "c.g1l"), AsciiBytes(c.afterRelease));
  }
}

// The file shares its pages with a patch view, so a read finds a change there
// before any flush: what Flush adds, writing the pages to the disk, no read
// can show. What is seen is the change in the file before the release, and
// Flush handing the view to the system.
TEST(MappedContainer, FlushHandsTheViewToTheSystemAndTheFileHoldsTheChangeBeforeTheRelease) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("abcdef"));
  FaultInjectingFileSystem files(PlatformFileSystem());
  MappedContainer container(files, AccessProfile::PatchInPlace);
  ASSERT_TRUE(OpenAndMap(container, folder.Text("c.g1l")));
  std::memcpy(container.View() + 4, "EF", 2);
  EXPECT_FALSE(container.Flush().Failed());
  // Checked while the container is still alive, so the log ends with the flush and shows no
  // release yet.
  EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1", "FlushView"}));
  // Through the container's own handle: it shares the file with no other.
  Bytes read(6);
  // Goes to the platform directly and reads by handle. Opening the file by name would be refused
  // while the container holds it.
  ASSERT_FALSE(PlatformFileSystem().ReadAt(container.File(), 0, read.data(), read.size()).Failed());
  EXPECT_EQ(read, AsciiBytes("abcdEF"));
}

TEST(MappedContainer, OpenFailuresCarryTheSystemCode) {
  TempFolder folder;
  const struct {
    std::wstring path;
    SystemErrorCode code;
  } cases[] = {
      {folder.Text("missing.g1l"), ErrorCodes().fileNotFound},
      {folder.Text("no-such-folder") + FolderSeparator() + L"c.g1l", ErrorCodes().pathNotFound},
      {L"", ErrorCodes().pathNotFound},
  };
  for (const auto& c : cases) {
    FaultInjectingFileSystem files(PlatformFileSystem());
    MappedContainer container(files, AccessProfile::ReadForExport);
    const SystemCallResult opened = container.Open(c.path);
    ASSERT_TRUE(opened.Failed());
    EXPECT_EQ(opened.ErrorCode(), c.code);
    // No close follows, because a failed open leaves no handle to release.
    EXPECT_EQ(files.Log(), Log{"OpenExisting failed"});
  }
}

TEST(MappedContainer, NoOtherOpenerIsAllowedEitherWay) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVS"));
  for (const AccessProfile profile : kAllProfiles) {
    {
      // First direction: someone else holds the file and the container is refused. The block ends
      // the hold before the second direction, where the container holds it and another reader is
      // refused.
      const auto holder = HoldExclusively(folder.Path() / "c.g1l");
      MappedContainer container(PlatformFileSystem(), profile);
      const SystemCallResult opened = container.Open(folder.Text("c.g1l"));
      ASSERT_TRUE(opened.Failed());
      EXPECT_EQ(opened.ErrorCode(), ErrorCodes().sharingViolation);
    }
    MappedContainer first(PlatformFileSystem(), profile);
    ASSERT_FALSE(first.Open(folder.Text("c.g1l")).Failed());
    MappedContainer second(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    const SystemCallResult opened = second.Open(folder.Text("c.g1l"));
    ASSERT_TRUE(opened.Failed());
    EXPECT_EQ(opened.ErrorCode(), ErrorCodes().sharingViolation);
  }
}

TEST(MappedContainer, AnEmptyFileFailsAtTheMappingStep) {
  TempFolder folder;
  WriteBytes(folder.Path() / "empty.kvs", {});
  MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
  // Opening an empty file is no error and gives size 0; only mapping it fails. Callers therefore
  // have to check the mapping step even after a good open.
  ASSERT_FALSE(container.Open(folder.Text("empty.kvs")).Failed());
  EXPECT_EQ(container.Size(), 0u);
  const SystemCallResult mapped = container.CreateMapping();
  ASSERT_TRUE(mapped.Failed());
  EXPECT_EQ(mapped.ErrorCode(), ErrorCodes().emptyFileMapping);
}

TEST(MappedContainer, AReadOnlyFileOpensForReadingButNotForPatching) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVSdata"));
  // An empty result skips the test, since a patch open that is still allowed would fail the last
  // check for the wrong reason.
  const auto immutable = MakeImmutable(folder.Path() / "c.g1l");
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file read-only for root here";
  }
  for (const AccessProfile profile :
       {AccessProfile::ReadForExport, AccessProfile::ReadStreamFile}) {
    MappedContainer container(PlatformFileSystem(), profile);
    EXPECT_TRUE(OpenAndMap(container, folder.Text("c.g1l")));
  }
  MappedContainer patch(PlatformFileSystem(), AccessProfile::PatchInPlace);
  EXPECT_TRUE(patch.Open(folder.Text("c.g1l")).Failed());
}

TEST(MappedContainer, ReleasesViewMappingAndFileInThatOrderOnEveryPath) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVSdata"));
  const struct {
    const char* name;
    // The first call of this kind fails. In the "all obtained" row it is FlushView, which this
    // test never calls, so that run goes through without a fault.
    Call failing;
    Log log;
  } cases[] = {
      {"all obtained",
       Call::FlushView,
       {"OpenExisting f1", "CreateMapping m1", "MapView v1", "UnmapView v1", "CloseMapping m1",
        "CloseFile f1"}},
      {"view fails",
       Call::MapView,
       {"OpenExisting f1", "CreateMapping m1", "MapView failed", "CloseMapping m1",
        "CloseFile f1"}},
      {"mapping fails",
       Call::CreateMapping,
       {"OpenExisting f1", "CreateMapping failed", "CloseFile f1"}},
      {"size fails", Call::QuerySize, {"OpenExisting f1", "CloseFile f1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(c.failing, 1, 1234);
    {
      MappedContainer container(files, AccessProfile::ReadForExport);
      // Mirrors a caller that stops at the first failure; whatever was obtained until then is left
      // to the destructor.
      if (!container.Open(folder.Text("c.g1l")).Failed() && !container.CreateMapping().Failed()) {
        container.MapView();
      }
    }
    // Read after the inner block, when the destructor has run. Each log must end with the releases
    // in reverse order of the opens, leaving out what was never obtained.
    EXPECT_EQ(files.Log(), c.log);
    EXPECT_TRUE(files.Outstanding().empty());
  }
}

TEST(MappedContainer, AViewKeptAloneStillReadsTheFileAndGoesLast) {
  TempFolder folder;
  const Bytes content = AsciiBytes("KOVS a stream waiting for its copy");
  WriteBytes(folder.Path() / "1.kvs", content);
  FaultInjectingFileSystem files(PlatformFileSystem());
  {
    MappedContainer stream(files, AccessProfile::ReadStreamFile);
    ASSERT_TRUE(OpenAndMap(stream, folder.Text("1.kvs")));
    // Closes the mapping and then the file, and leaves the view, which keeps the contents readable
    // without an open handle.
    stream.KeepOnlyView();
    stream.KeepOnlyView();  // nothing left to let go of
    EXPECT_EQ(files.Outstanding(), (Log{"v1"}));
    // The size has to be remembered from the open, as there is no file left to ask.
    ASSERT_EQ(stream.Size(), content.size());
    EXPECT_EQ(std::memcmp(stream.View(), content.data(), content.size()), 0);
  }
  // One CloseMapping and one CloseFile, although KeepOnlyView ran twice and the destructor after
  // it: released handles are not closed again.
  EXPECT_EQ(files.Log(), (Log{"OpenExisting f1", "CreateMapping m1", "MapView v1",
                              "CloseMapping m1", "CloseFile f1", "UnmapView v1"}));
  EXPECT_TRUE(files.Outstanding().empty());

  // Without a view there is nothing to keep, and the file stays open.
  FaultInjectingFileSystem unmapped(PlatformFileSystem());
  {
    MappedContainer stream(unmapped, AccessProfile::ReadStreamFile);
    ASSERT_FALSE(stream.Open(folder.Text("1.kvs")).Failed());
    // Closing the file here would leave the container with nothing, so the call does nothing and
    // the destructor closes f1.
    stream.KeepOnlyView();
    EXPECT_EQ(unmapped.Outstanding(), (Log{"f1"}));
  }
  EXPECT_TRUE(unmapped.Outstanding().empty());
}

TEST(MappedContainer, WorksUnderAFolderWithChineseCharacters) {
  TempFolder folder;
  // The names go through the wide path that Open takes, so characters outside ASCII must reach the
  // system unchanged.
  std::filesystem::create_directories(folder.Path() / u8"背景音乐");
  WriteBytes(folder.Path() / u8"背景音乐" / "BGMLink.g1l", AsciiBytes("KOVS"));
  MappedContainer container(PlatformFileSystem(), AccessProfile::ReadForExport);
  ASSERT_TRUE(
      OpenAndMap(container, folder.Text(u8"背景音乐") + FolderSeparator() + L"BGMLink.g1l"));
  EXPECT_EQ(container.Size(), 4u);
}

}  // namespace
