/*
 * Exercises the platform file system on POSIX against real files, FIFOs, sockets, folders and a
 * small mounted disk. Most tests build a temporary folder, make one situation in it with plain
 * system or standard library calls, run the file system call under test and compare its error code
 * with the expected errno value. What the call left on disk or in the descriptor is then checked
 * independently of it. Calls that could hang on a FIFO go through WithinSeconds, and
 * OpenDescriptors shows whether a refused open leaked. The full-disk tests skip themselves when
 * the disk cannot be mounted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/FileSystem.h"
#include "common/GuardedCopy.h"
#include "common/Utf8.h"
#include "support/TempFolder.h"
#include "support/posix/SmallDisk.h"

namespace {

namespace fs = std::filesystem;

FileSystem& Files() { return PlatformFileSystem(); }

// Counts the entries of /proc/self/fd. The iterator's own descriptor is among them, so a single
// count is too high, but two counts taken the same way can be compared.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Runs a call that must not block; a hang fails the test instead of stalling
// it. The thread is left behind then, and dies with the test program.
SystemCallResult WithinSeconds(std::function<SystemCallResult()> call) {
  // Shared with the thread, since after a timeout this function returns while the call may still
  // be running and will want a promise to fulfil later.
  auto done = std::make_shared<std::promise<SystemCallResult>>();
  std::future<SystemCallResult> result = done->get_future();
  std::thread([done, call] { done->set_value(call()); }).detach();
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked";
    // Callers expect a failure, so this result alone could satisfy their first check; the
    // ADD_FAILURE above is what fails the test.
    return SystemCallResult::Failure(0);
  }
  return result.get();
}

// A bound socket leaves a file-system name behind.
class SocketName {
 public:
  explicit SocketName(const fs::path& path) : descriptor_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed struct then supplies the
    // terminating null.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // A constructor cannot use ASSERT macros, so the outcome is kept for the fixture's SetUp to
    // check.
    bound_ = bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketName() { close(descriptor_); }
  bool Bound() const { return bound_; }

 private:
  int descriptor_;
  bool bound_ = false;
};

// Offers one path of each kind that is no regular file: a FIFO, a folder, a bound socket and a
// character device. The tests run the same calls over the whole list.
class NotARegularFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo((folder.Path() / "fifo").c_str(), 0666), 0);
    fs::create_directories(folder.Path() / "folder");
    ASSERT_TRUE(socket.Bound());
  }
  std::vector<std::wstring> Paths() const {
    return {folder.Text("fifo"), folder.Text("folder"), folder.Text("socket"), L"/dev/null"};
  }

  // Declared before socket, whose initialiser takes its path from it.
  TempFolder folder;
  SocketName socket{folder.Path() / "socket"};
};

// Opening a FIFO normally waits for the other end, so each call runs under the time limit. Four
// paths with four profiles give 16 opens, plus one CreateOutput per path. The descriptor count at
// the end must equal the one at the start, which catches an open that finds out the kind and then
// forgets to close.
TEST_F(NotARegularFile, IsRefusedByEveryOpenWithoutBlockingOrLeaking) {
  const std::size_t before = OpenDescriptors();
  for (const std::wstring& path : Paths()) {
    for (const AccessProfile profile :
         {AccessProfile::ReadForExport, AccessProfile::PatchInPlace, AccessProfile::ReadStreamFile,
          AccessProfile::CheckBeforePatch}) {
      SCOPED_TRACE(testing::Message() << ToUtf8(path) << " profile " << static_cast<int>(profile));
      NativeHandle file = 0;
      const SystemCallResult opened =
          WithinSeconds([&] { return Files().OpenExisting(path, profile, file); });
      ASSERT_TRUE(opened.Failed());
      EXPECT_EQ(opened.ErrorCode(), kNotRegularFileCode);
    }
    NativeHandle file = 0;
    const SystemCallResult created =
        WithinSeconds([&] { return Files().CreateOutput(path, file); });
    ASSERT_TRUE(created.Failed());
    EXPECT_EQ(created.ErrorCode(), kNotRegularFileCode);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Creating a new file fails because the name is taken, before the kind of thing behind it matters,
// hence EEXIST and not kNotRegularFileCode.
TEST_F(NotARegularFile, ANewFileCannotTakeItsNameEither) {
  for (const std::wstring& path : Paths()) {
    NativeHandle file = 0;
    const SystemCallResult created = WithinSeconds([&] { return Files().CreateNew(path, file); });
    ASSERT_TRUE(created.Failed());
    EXPECT_EQ(created.ErrorCode(), static_cast<SystemErrorCode>(EEXIST));
  }
}

TEST_F(NotARegularFile, QueryKindSaysWhatItIsWithoutOpeningIt) {
  const struct {
    std::wstring path;
    FileKind kind;
  } cases[] = {{folder.Text("fifo"), FileKind::Other},
               {folder.Text("folder"), FileKind::Directory},
               {folder.Text("socket"), FileKind::Other},
               {L"/dev/null", FileKind::Other}};
  for (const auto& c : cases) {
    // Starts as a value that no case expects, so a call that reports success without setting it is
    // caught.
    FileKind kind = FileKind::Regular;
    ASSERT_FALSE(WithinSeconds([&] { return Files().QueryKind(c.path, kind); }).Failed());
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(PosixFileSystem, ARefusedFifoIsNotLockedAfterwards) {
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder.Path() / "fifo").c_str(), 0666), 0);
  NativeHandle file = 0;
  ASSERT_TRUE(
      Files().OpenExisting(folder.Text("fifo"), AccessProfile::PatchInPlace, file).Failed());
  // Another program can still open and lock it: nothing of ours holds it.
  const int other = open((folder.Path() / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(other, 0);
  // An flock lock belongs to the open file description, so a descriptor leaked by this same
  // process would conflict too. LOCK_NB turns such a conflict into an error instead of a wait.
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST(PosixFileSystem, APathIsTakenAsGivenWithBackslashesInNames) {
  TempFolder folder;
  // The folder exists on purpose: if the backslash were taken as a separator, the file would be
  // created inside it without an error and the checks below would notice.
  fs::create_directories(folder.Path() / "out");
  NativeHandle file = 0;
  ASSERT_FALSE(Files().CreateOutput(folder.Text("out\\5.kvs"), file).Failed());
  Files().CloseFile(file);
  EXPECT_TRUE(fs::is_regular_file(folder.Path() / "out\\5.kvs"));
  EXPECT_FALSE(fs::exists(folder.Path() / "out" / "5.kvs"));

  // Here the file does exist under out/, so only treating the backslash as part of the name gives
  // ENOENT.
  WriteBytes(folder.Path() / "out" / "6.kvs", AsciiBytes("KOVS"));
  const SystemCallResult opened =
      Files().OpenExisting(folder.Text("out\\6.kvs"), AccessProfile::ReadStreamFile, file);
  ASSERT_TRUE(opened.Failed());
  EXPECT_EQ(opened.ErrorCode(), static_cast<SystemErrorCode>(ENOENT));
}

TEST(PosixFileSystem, APathThatNoByteStringCanHoldIsRefusedNotCut) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("keep me"));
  // Cut at the null, this would name the existing c.g1l, and the calls below would open, empty or
  // remove that file instead of failing.
  const std::wstring withNul = folder.Text("c.g1l") + L'\0' + L".bak";
  // A lone surrogate that stands for no byte: U+DC80..U+DCFF carry the
  // bytes 0x80..0xFF of a name that is no UTF-8, every other one is refused.
  const std::wstring withHigh = folder.Text("c.g1l") + static_cast<wchar_t>(0xD800);
  const std::wstring withLow = folder.Text("c.g1l") + static_cast<wchar_t>(0xDC7F);
  const std::wstring pastBytes = folder.Text("c.g1l") + static_cast<wchar_t>(0xDD00);
  for (const std::wstring& path : {withNul, withHigh, withLow, pastBytes}) {
    NativeHandle file = 0;
    const SystemCallResult opened = Files().OpenExisting(path, AccessProfile::PatchInPlace, file);
    ASSERT_TRUE(opened.Failed());
    EXPECT_EQ(opened.ErrorCode(), static_cast<SystemErrorCode>(EINVAL));
    EXPECT_EQ(Files().CreateOutput(path, file).ErrorCode(), static_cast<SystemErrorCode>(EINVAL));
    EXPECT_EQ(Files().CreateNew(path, file).ErrorCode(), static_cast<SystemErrorCode>(EINVAL));
    EXPECT_EQ(Files().RemoveFile(path).ErrorCode(), static_cast<SystemErrorCode>(EINVAL));
    // Only the source name is bad; the target is an ordinary one, so EINVAL must come from the
    // source.
    EXPECT_EQ(Files().RenameNoReplace(path, folder.Text("other")).ErrorCode(),
              static_cast<SystemErrorCode>(EINVAL));
    FileKind kind = FileKind::Other;
    EXPECT_EQ(Files().QueryKind(path, kind).ErrorCode(), static_cast<SystemErrorCode>(EINVAL));
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "c.g1l"), AsciiBytes("keep me"));
  // One entry means that no refused call created a file under a shortened or altered name.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(PosixFileSystem, AFileIsKnownByItsOwnNameBytesAndItsLinks) {
  TempFolder folder;
  // None of the three bytes is valid UTF-8 here: 0x80 is a lone continuation byte, 0xFF never
  // occurs, and 0xC3 needs a continuation byte but is followed by a dot.
  const fs::path real = folder.Path() / std::string("r\x80\xff\xc3.g1l");
  WriteBytes(real, AsciiBytes("KOVS"));
  fs::create_symlink(real.filename(), folder.Path() / "link.g1l");
  NativeHandle file = 0;
  ASSERT_FALSE(
      Files().OpenExisting(folder.Text("link.g1l"), AccessProfile::ReadStreamFile, file).Failed());
  FileIdentity identity;
  ASSERT_FALSE(Files().QueryIdentity(file, identity).Failed());
  // Each undecodable byte becomes 0xDC00 plus its value, so 0x80 gives 0xDC80 and 0xC3 gives
  // 0xDCC3. The folder is made canonical because the identity holds the resolved path, and the
  // file was opened through a symbolic link.
  const std::wstring expected = WindowText(fs::canonical(folder.Path())) + L"/r" +
                                static_cast<wchar_t>(0xDC80) + static_cast<wchar_t>(0xDCFF) +
                                static_cast<wchar_t>(0xDCC3) + L".g1l";
  EXPECT_EQ(identity.path, expected);
  // Counts hard links: the symbolic link adds nothing, while the hard link made further down
  // raises it to 2.
  EXPECT_EQ(identity.names, 1u);
  // The name given back reaches the very bytes, and so the same file.
  FileIdentity again;
  ASSERT_FALSE(Files().QueryPathIdentity(identity.path, again).Failed());
  EXPECT_TRUE(again.SameFile(identity));
  EXPECT_FALSE(Files().CloseFile(file).Failed());
  // A name built by appending to the identity's path must land beside the real file, with the odd
  // bytes intact.
  ASSERT_FALSE(Files().CreateNew(identity.path + L".journal", file).Failed());
  EXPECT_FALSE(Files().CloseFile(file).Failed());
  EXPECT_TRUE(fs::exists(real.string() + ".journal"));
  fs::create_hard_link(real, folder.Path() / "second.g1l");
  ASSERT_FALSE(Files().QueryPathIdentity(folder.Text("second.g1l"), again).Failed());
  EXPECT_TRUE(again.SameFile(identity));
  EXPECT_EQ(again.names, 2u);
}

TEST(PosixFileSystem, AnOpenedFileBlocksAgainAfterTheNonBlockingOpen) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVS"));
  NativeHandle file = 0;
  ASSERT_FALSE(
      Files().OpenExisting(folder.Text("c.g1l"), AccessProfile::PatchInPlace, file).Failed());
  // The native handle is the descriptor itself, so fcntl can be asked directly. Status flags such
  // as O_NONBLOCK and descriptor flags such as FD_CLOEXEC are read by separate commands; the
  // latter keeps the file from being inherited across an exec.
  const int flags = fcntl(static_cast<int>(file), F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(static_cast<int>(file), F_GETFD) & FD_CLOEXEC, 0);
  Files().CloseFile(file);
}

// What recover trusts: a new file is its owner's to write alone, whatever
// the umask; the owner is asked of the handle, against another file's.
TEST(PosixFileSystem, ANewFileIsWritableByItsOwnerAloneAndTellsWhoOwnsIt) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVS"));
  // With a zero umask nothing is masked off, so the mode seen below is the one CreateNew asked
  // for. The old umask returns before the first ASSERT, which could otherwise leave the test early
  // with the process still at zero.
  const mode_t umaskBefore = umask(0);
  NativeHandle created = 0;
  const SystemCallResult made = Files().CreateNew(folder.Text("c.g1l.journal"), created);
  umask(umaskBefore);
  ASSERT_FALSE(made.Failed());
  struct stat status {};
  ASSERT_EQ(fstat(static_cast<int>(created), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  NativeHandle container = 0;
  ASSERT_FALSE(Files()
                   .OpenExisting(folder.Text("c.g1l"), AccessProfile::ReadStreamFile, container)
                   .Failed());
  FileOwner owner;
  // Both files were created by this process, so the owner of the first is also the owner of the
  // reference and the current user.
  ASSERT_FALSE(Files().QueryOwner(created, container, owner).Failed());
  EXPECT_TRUE(owner.ownsReference);
  EXPECT_TRUE(owner.isThisUser);
  EXPECT_EQ(owner.isAdministrator, geteuid() == 0);
  EXPECT_FALSE(owner.othersMayWrite);
  // Mode 0602 gives write permission to others but not to the group, which tests that bit by
  // itself.
  ASSERT_EQ(fchmod(static_cast<int>(created), 0602), 0);
  ASSERT_FALSE(Files().QueryOwner(created, container, owner).Failed());
  EXPECT_TRUE(owner.othersMayWrite);
  if (geteuid() == 0) {
    // Group write: harmless for root's own group, not for "users".
    ASSERT_EQ(fchmod(static_cast<int>(created), 0664), 0);
    ASSERT_EQ(fchown(static_cast<int>(created), 0, 0), 0);
    ASSERT_FALSE(Files().QueryOwner(created, container, owner).Failed());
    EXPECT_FALSE(owner.othersMayWrite);
    // The mode stays 0664 and only the group changes, from 0 to 100, so the differing answer comes
    // from the group alone.
    ASSERT_EQ(fchown(static_cast<int>(created), 0, 100), 0);
    ASSERT_FALSE(Files().QueryOwner(created, container, owner).Failed());
    EXPECT_TRUE(owner.othersMayWrite);
    // Changes the owner of the reference and not of the file asked about: ownsReference turns
    // false, while the name reported is still that of the created file's owner.
    ASSERT_EQ(fchown(static_cast<int>(container), 65534, 65534), 0);
    ASSERT_FALSE(Files().QueryOwner(created, container, owner).Failed());
    EXPECT_FALSE(owner.ownsReference);
    EXPECT_EQ(owner.name, L"root (0)");
  }
  Files().CloseFile(container);
  Files().CloseFile(created);
}

TEST(PosixFileSystem, FlushFolderNeedsAFolder) {
  TempFolder folder;
  WriteBytes(folder.Path() / "c.g1l", AsciiBytes("KOVS"));
  EXPECT_FALSE(Files().FlushFolder(folder.Text()).Failed());
  EXPECT_FALSE(Files().FlushFolder(FolderOfFile(folder.Text("c.g1l"))).Failed());
  // A regular file can be opened and flushed as well, so the call has to insist on a folder and
  // tell this case from a missing name.
  EXPECT_EQ(Files().FlushFolder(folder.Text("c.g1l")).ErrorCode(),
            static_cast<SystemErrorCode>(ENOTDIR));
  EXPECT_EQ(Files().FlushFolder(folder.Text("missing")).ErrorCode(),
            static_cast<SystemErrorCode>(ENOENT));
}

TEST(PosixFileSystem, FolderOfFileTakesOnlySlashAsSeparator) {
  // Covers the edges: a file directly under the root keeps "/", a path without a slash or an empty
  // one gives ".", and a backslash stays in the last name, so a/out\5.kvs lies in "a".
  const struct {
    std::wstring path;
    std::wstring folder;
  } cases[] = {
      {L"/BGMLink.g1l", L"/"}, {L"/games/x/BGMLink.g1l", L"/games/x"},
      {L"out\\5.kvs", L"."},   {L"a/out\\5.kvs", L"a"},
      {L"./c.g1l", L"."},      {L"", L"."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOfFile(c.path), c.folder) << c.path.size();
  }
}

// Bytes copied inside the system land where the file position is and move
// it on, so that writes carry on after them; a source that ends early stops
// the copy with what was copied.
TEST(PosixFileSystem, ACopyInsideTheSystemGoesOnFromTheFilePositionAndStopsAtTheSourcesEnd) {
  const TempFolder work;
  std::string source(10000, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Steps through the alphabet by 7, giving a, h, o, v, c and so on. It repeats only every 26
    // bytes, so a copy from a slightly wrong offset does not match.
    source[i] = static_cast<char>('a' + i * 7 % 26);
  }
  std::ofstream(work.Path() / "source", std::ios::binary) << source;
  NativeHandle from = 0;
  NativeHandle to = 0;
  ASSERT_FALSE(
      Files().OpenExisting(work.Text(L"source"), AccessProfile::ReadForExport, from).Failed());
  ASSERT_FALSE(Files().CreateOutput(work.Text(L"copy"), to).Failed());
  const auto write = [&](const std::string& text) {
    return Files().Write(to, reinterpret_cast<const std::byte*>(text.data()), text.size());
  };
  std::size_t copied = 0;
  EXPECT_FALSE(write("head:").Failed());
  // The five bytes of "head:" put the position at 5. These 3000 bytes fill 5 to 3004, and "tail"
  // must then start at 3005.
  EXPECT_FALSE(Files().CopyInSystem(from, 100, to, 3000, copied).Failed());
  EXPECT_EQ(copied, 3000u);
  EXPECT_FALSE(write("tail").Failed());
  // The source has 10000 bytes, so from offset 9000 only 1000 of the 2000 are there. The call
  // fails but still reports those 1000, and they stay in the output.
  EXPECT_TRUE(Files().CopyInSystem(from, 9000, to, 2000, copied).Failed());
  EXPECT_EQ(copied, 1000u);
  EXPECT_FALSE(Files().CloseFile(to).Failed());
  EXPECT_FALSE(Files().CloseFile(from).Failed());
  EXPECT_EQ(ReadText(work.Path() / "copy"),
            "head:" + source.substr(100, 3000) + "tail" + source.substr(9000));
}

TEST(PosixFileSystem, CloseReportsABadDescriptor) {
  EXPECT_EQ(Files().CloseFile(static_cast<NativeHandle>(-1)).ErrorCode(),
            static_cast<SystemErrorCode>(EBADF));
}

// The check makes and removes a probe beside the file: one a killed run
// left (empty) is removed by the next; a file of that name with bytes in it
// is not the check's, and stays.
TEST(PosixFileSystem, ARemovalCheckLeavesNoProbeBehindAndTakesNoOtherFile) {
  TempFolder folder;
  const fs::path journal = folder.Path() / "c.g1l.journal";
  const fs::path probe = folder.Path() / "c.g1l.journal.probe";
  std::ofstream(journal) << "j";
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_FALSE(Files().CheckRemovable(folder.Text("c.g1l.journal")).Failed());
  EXPECT_EQ(names(), std::vector<std::string>{"c.g1l.journal"});
  // The temporary stream creates an empty file and closes it at once, standing for the leftover of
  // a killed run.
  std::ofstream{probe};
  EXPECT_FALSE(Files().CheckRemovable(folder.Text("c.g1l.journal")).Failed());
  EXPECT_EQ(names(), std::vector<std::string>{"c.g1l.journal"});
  std::ofstream(probe) << "someone's";
  // The check still succeeds although its probe name is occupied, and both files must remain.
  EXPECT_FALSE(Files().CheckRemovable(folder.Text("c.g1l.journal")).Failed());
  EXPECT_EQ(names(), (std::vector<std::string>{"c.g1l.journal", "c.g1l.journal.probe"}));
}

// A small file system of its own, filled up. Needs root.
class FullDisk : public testing::Test {
 protected:
  // Skipping here keeps the test body from running. The disk is filled before the sparse file is
  // made, so no blocks are left for its contents.
  void SetUp() override {
    if (!disk.Mounted()) {
      GTEST_SKIP() << disk.WhyNot();
    }
    disk.Fill();
    // A sparse file: its length needs no blocks.
    const int sparse = open((mountPoint / "c.g1l").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(sparse, 0);
    ASSERT_EQ(ftruncate(sparse, kSize), 0);
    close(sparse);
  }

  static constexpr off_t kSize = 256 * 1024;
  // The order of these members matters: the disk is mounted under the folder and mountPoint refers
  // into the disk. Destruction runs in reverse, so the disk goes before the folder that contains
  // it.
  TempFolder folder;
  SmallDisk disk{folder.Path() / "small", 1 << 20};
  const fs::path& mountPoint = disk.Path();
};

TEST_F(FullDisk, AllocatingASparseRangeFailsWithNoSpace) {
  NativeHandle file = 0;
  ASSERT_FALSE(
      Files()
          .OpenExisting(WindowText(mountPoint / "c.g1l"), AccessProfile::PatchInPlace, file)
          .Failed());
  // The file already has this length but no blocks; reserving them for the whole range is what
  // runs into the full disk.
  const SystemCallResult allocated = Files().Allocate(file, 0, kSize);
  ASSERT_TRUE(allocated.Failed());
  EXPECT_EQ(allocated.ErrorCode(), static_cast<SystemErrorCode>(ENOSPC));
  Files().CloseFile(file);
}

TEST_F(FullDisk, AMappedWriteWithNoBlockBehindItFailsTheGuardedCopy) {
  NativeHandle file = 0;
  ASSERT_FALSE(
      Files()
          .OpenExisting(WindowText(mountPoint / "c.g1l"), AccessProfile::PatchInPlace, file)
          .Failed());
  NativeHandle mapping = 0;
  ASSERT_FALSE(Files().CreateMapping(file, AccessProfile::PatchInPlace, mapping).Failed());
  std::byte* view = nullptr;
  ASSERT_FALSE(Files().MapView(mapping, AccessProfile::PatchInPlace, view).Failed());
  const std::vector<std::byte> stream(kSize, std::byte{0x4B});
  // Mapping the file succeeded because it needs no blocks. The first store into a hole does, and
  // when the kernel finds none it raises SIGBUS, which the guarded copy reports as EIO rather than
  // ENOSPC.
  const SystemCallResult copied = CopyGuarded(view, stream.data(), stream.size());
  ASSERT_TRUE(copied.Failed());
  EXPECT_EQ(copied.ErrorCode(), static_cast<SystemErrorCode>(EIO));
  Files().UnmapView(view, kSize);
  Files().CloseMapping(mapping);
  Files().CloseFile(file);
}

}  // namespace
