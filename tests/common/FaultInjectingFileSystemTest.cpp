/*
 * Tests the fault-injecting file system that other tests rely on, in particular faults tied to a
 * file name. Each test arms a fault, makes calls on real files in a temporary folder and checks
 * which of them fail and with which code. Calls that take a handle or a view have no path of their
 * own, so the tests also check that these are traced back to the file they came from. The log and
 * the list of outstanding handles show what was really opened and closed.
 */
#include <gtest/gtest.h>

#include "support/FaultInjectingFileSystem.h"
#include "support/TempFolder.h"

namespace {

using Call = FaultInjectingFileSystem::Call;

constexpr SystemErrorCode kInjected = 4321;

class FailPath : public testing::Test {
 protected:
  std::wstring Path(const std::wstring& name) const {
    return folder.Text() + FolderSeparator() + name;
  }
  NativeHandle Created(const std::wstring& name) {
    NativeHandle file = 0;
    EXPECT_FALSE(files.CreateOutput(Path(name), file).Failed());
    return file;
  }

  // Declared before the file system so that it is destroyed after it.
  TempFolder folder;
  FaultInjectingFileSystem files{PlatformFileSystem()};
};

TEST_F(FailPath, MatchesWholeNamesAtTheEndOfThePath) {
  for (const wchar_t* name : {L"5.kvs", L"15.kvs", L"5.kvs.bak", L"x5.kvs"}) {
    WriteBytes(folder.Path() / name, AsciiBytes("KOVS"));
  }
  // A path fault is not used up by its first hit: three of the cases below must fail from this one
  // call.
  files.FailPath(Call::OpenExisting, L"5.kvs", kInjected);
  // The name must be the whole last part of the path, so "15.kvs" does not match although it ends
  // in "5.kvs". A bare name matches, and so does one after a backslash, whatever the platform's
  // own separator is.
  const struct {
    std::wstring path;
    bool fails;
  } cases[] = {
      {Path(L"5.kvs"), true},      {Path(L"15.kvs"), false}, {Path(L"x5.kvs"), false},
      {Path(L"5.kvs.bak"), false}, {L"5.kvs", true},         {folder.Text() + L"\\5.kvs", true},
  };
  for (const auto& c : cases) {
    NativeHandle file = 0;
    const SystemCallResult opened = files.OpenExisting(c.path, AccessProfile::ReadStreamFile, file);
    if (c.fails) {
      ASSERT_TRUE(opened.Failed());
      EXPECT_EQ(opened.ErrorCode(), kInjected);
    } else {
      ASSERT_FALSE(opened.Failed()) << opened.ErrorCode();
      // Successful opens are closed here so that the final check finds nothing outstanding; a
      // failed open has left nothing to close.
      files.CloseFile(file);
    }
  }
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(FailPath, HandleCallsMatchThePathTheFileWasOpenedWith) {
  files.FailPath(Call::Write, L"2.kvs", kInjected);
  files.FailPath(Call::FlushFile, L"2.kvs", kInjected);
  const NativeHandle one = Created(L"1.kvs");
  const NativeHandle two = Created(L"2.kvs");
  const Bytes bytes = AsciiBytes("KOVSdata");
  EXPECT_FALSE(files.Write(one, bytes.data(), bytes.size()).Failed());
  EXPECT_FALSE(files.FlushFile(one).Failed());
  // The injected write failure still writes the first half: 4 of the 8 bytes, "KOVS", are in the
  // file afterwards.
  const SystemCallResult written = files.Write(two, bytes.data(), bytes.size());
  ASSERT_TRUE(written.Failed());
  EXPECT_EQ(written.ErrorCode(), kInjected);
  EXPECT_TRUE(files.FlushFile(two).Failed());
  files.CloseFile(one);
  files.CloseFile(two);
  EXPECT_EQ(ReadBytes(folder.Path() / "1.kvs"), bytes);
  EXPECT_EQ(ReadBytes(folder.Path() / "2.kvs"), AsciiBytes("KOVS")) << "half, as a full disk";
}

TEST_F(FailPath, MappingAndViewCallsFollowTheirFile) {
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVSdata"));
  files.FailPath(Call::FlushView, L"c.g1l", kInjected);
  NativeHandle file = 0;
  ASSERT_FALSE(files.OpenExisting(Path(L"c.g1l"), AccessProfile::PatchInPlace, file).Failed());
  NativeHandle mapping = 0;
  ASSERT_FALSE(files.CreateMapping(file, AccessProfile::PatchInPlace, mapping).Failed());
  std::byte* view = nullptr;
  ASSERT_FALSE(files.MapView(mapping, AccessProfile::PatchInPlace, view).Failed());
  // FlushView gets only an address, so the fault has to be found from the view through its mapping
  // to the file opened as c.g1l.
  const SystemCallResult flushed = files.FlushView(view, 8);
  ASSERT_TRUE(flushed.Failed());
  EXPECT_EQ(flushed.ErrorCode(), kInjected);
  files.UnmapView(view, 8);
  files.CloseMapping(mapping);
  files.CloseFile(file);
  EXPECT_TRUE(files.Outstanding().empty());
}

TEST_F(FailPath, ARenameMatchesEitherName) {
  WriteBytes(folder.Path() / "a.tmp", AsciiBytes("a"));
  files.FailPath(Call::RenameNoReplace, L"c.g1l.bak", kInjected);
  // The fault is armed for the new name here and hits the old name in the next call. The failed
  // rename leaves a.tmp where it was, which the third call needs to succeed.
  EXPECT_TRUE(files.RenameNoReplace(Path(L"a.tmp"), Path(L"c.g1l.bak")).Failed());
  EXPECT_TRUE(files.RenameNoReplace(Path(L"c.g1l.bak"), Path(L"b")).Failed());
  EXPECT_FALSE(files.RenameNoReplace(Path(L"a.tmp"), Path(L"b")).Failed());
  EXPECT_EQ(files.Log(), (std::vector<std::string>{"RenameNoReplace failed",
                                                   "RenameNoReplace failed", "RenameNoReplace"}));
}

TEST_F(FailPath, LeavesCountedFaultsWorking) {
  files.FailCall(Call::CreateOutput, 2, kInjected);
  // A different code from the counted fault, so that the checks below can tell which of the two
  // fired.
  files.FailPath(Call::CreateOutput, L"3.kvs", kInjected + 1);
  NativeHandle file = 0;
  EXPECT_FALSE(files.CreateOutput(Path(L"1.kvs"), file).Failed());
  files.CloseFile(file);
  EXPECT_EQ(files.CreateOutput(Path(L"2.kvs"), file).ErrorCode(), kInjected);
  // The counted fault was for the second call only, so this third one fails through its path.
  EXPECT_EQ(files.CreateOutput(Path(L"3.kvs"), file).ErrorCode(), kInjected + 1);
  EXPECT_EQ(files.Log(), (std::vector<std::string>{"CreateOutput f1", "CloseFile f1",
                                                   "CreateOutput failed", "CreateOutput failed"}));
}

}  // namespace
