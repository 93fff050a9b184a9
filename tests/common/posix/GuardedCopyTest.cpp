/*
 * Drives CopyGuarded over a mapped file whose pages lose their backing when the file is cut, so
 * that touching them raises SIGBUS. The fixture installs its own SIGBUS handler, fills a four-page
 * file with 0x11 and holds the handles and view that Map obtains and Unmap gives up. Tests map,
 * shrink the file in the failure cases, copy, then check the result code, the bytes and that the
 * fixture's handler is in place again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "common/FileSystem.h"
#include "common/GuardedCopy.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

void SomeoneElsesHandler(int /*signal*/) {}

// Whatever handled SIGBUS before the test handles it afterwards.
class GuardedCopy : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction mine {};
    mine.sa_handler = SomeoneElsesHandler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGBUS, &mine, &original), 0);
    WriteBytes(path(), Bytes(kSize, std::byte{0x11}));
  }
  void TearDown() override {
    Unmap();
    sigaction(SIGBUS, &original, nullptr);
  }

  fs::path path() const { return folder.Path() / "c.g1l"; }

  void Map(AccessProfile profile) {
    ASSERT_FALSE(PlatformFileSystem().OpenExisting(folder.Text("c.g1l"), profile, file).Failed());
    ASSERT_FALSE(PlatformFileSystem().CreateMapping(file, profile, mapping).Failed());
    ASSERT_FALSE(PlatformFileSystem().MapView(mapping, profile, view).Failed());
  }
  // Clearing view makes a second call do nothing, so a test may unmap early and TearDown can still
  // call this.
  void Unmap() {
    if (view != nullptr) {
      PlatformFileSystem().UnmapView(view, kSize);
      PlatformFileSystem().CloseMapping(mapping);
      PlatformFileSystem().CloseFile(file);
      view = nullptr;
    }
  }

  static void ExpectTheOtherHandlerIsBack() {
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &SomeoneElsesHandler);
  }

  // The file shrinks under the view, as another program could make it do.
  void ShrinkTo(std::uintmax_t size) { fs::resize_file(path(), size); }

  const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Must stay declared after kPage, because members are initialised in declaration order. With
  // 4096-byte pages it is 16384.
  const std::size_t kSize = 4 * kPage;
  TempFolder folder;
  struct sigaction original {};
  NativeHandle file = 0;
  NativeHandle mapping = 0;
  std::byte* view = nullptr;
};

TEST_F(GuardedCopy, CopiesLikeMemcpyWhenNothingGoesWrong) {
  Map(AccessProfile::PatchInPlace);
  // Ten bytes short and copied to offset 5, this leaves five bytes free at each end: with kSize
  // 16384 it fills 5 to 16378, so view[4] and view[16379] must keep 0x11.
  const Bytes stream(kSize - 10, std::byte{0x4B});
  ASSERT_FALSE(CopyGuarded(view + 5, stream.data(), stream.size()).Failed());
  EXPECT_EQ(std::memcmp(view + 5, stream.data(), stream.size()), 0);
  EXPECT_EQ(view[4], std::byte{0x11});
  EXPECT_EQ(view[kSize - 5], std::byte{0x11});
  ExpectTheOtherHandlerIsBack();
}

TEST_F(GuardedCopy, ASourceThatShrankFailsTheCopyInsteadOfTheProcess) {
  Map(AccessProfile::ReadStreamFile);
  // Only the first of four pages keeps file content behind it; reading on into the second raises
  // SIGBUS, which has to come back as EIO.
  ShrinkTo(kPage);
  Bytes copy(kSize);
  const SystemCallResult copied = CopyGuarded(copy.data(), view, kSize);
  ASSERT_TRUE(copied.Failed());
  EXPECT_EQ(copied.ErrorCode(), static_cast<SystemErrorCode>(EIO));
  ExpectTheOtherHandlerIsBack();

  // What is still there copies as before.
  ASSERT_FALSE(CopyGuarded(copy.data(), view, kPage).Failed());
  EXPECT_EQ(copy[kPage - 1], std::byte{0x11});
  ExpectTheOtherHandlerIsBack();
}

TEST_F(GuardedCopy, ADestinationThatShrankFailsTheCopyInsteadOfTheProcess) {
  Map(AccessProfile::PatchInPlace);
  ShrinkTo(kPage);
  const Bytes stream(kSize, std::byte{0x4B});
  // Twice: a guard left armed, or a signal left blocked, would show the second time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const SystemCallResult copied = CopyGuarded(view, stream.data(), kSize);
    ASSERT_TRUE(copied.Failed());
    EXPECT_EQ(copied.ErrorCode(), static_cast<SystemErrorCode>(EIO));
    ExpectTheOtherHandlerIsBack();
  }
  ASSERT_FALSE(CopyGuarded(view, stream.data(), kPage).Failed());
  Unmap();
  EXPECT_EQ(ReadBytes(path()), Bytes(kPage, std::byte{0x4B}));
}

}  // namespace
