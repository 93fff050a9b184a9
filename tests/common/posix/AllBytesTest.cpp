#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/FileSystem.h"
#include "common/posix/AllBytes.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

void Nothing(int) {}

// SIGUSR1 without SA_RESTART: a write blocked on a full pipe comes back at
// once, short when some of its bytes went in, EINTR when none did.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = Nothing;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &before_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &before_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction before_ {};
};

// What came out of a pipe of one page while `write` put bytes into it from
// another thread, hit by a signal after each small read.
struct PipeRun {
  Bytes received;
  bool writerDone = false;
};

PipeRun ThroughASmallPipe(const std::function<void(int descriptor)>& write) {
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe, errno " << errno;
    return {};
  }
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const InterruptingSignal signal;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    write(ends[1]);
    writing = false;
    close(ends[1]);
  });
  PipeRun run;
  std::byte piece[512];
  for (;;) {
    if (writing) {
      pthread_kill(writer.native_handle(), SIGUSR1);
    }
    const ssize_t got = read(ends[0], piece, sizeof piece);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    run.received.insert(run.received.end(), piece, piece + got);
  }
  writer.join();
  close(ends[0]);
  run.writerDone = !writing;
  return run;
}

const Bytes kStream = Pattern(256 * 1024, 7);

TEST(AllBytes, AWriteCutShortOnAFullPipeGoesOnUntilEveryByteIsThrough) {
  // The same pipe and signals make a single write come back short.
  ssize_t once = 0;
  ThroughASmallPipe(
      [&](int descriptor) { once = write(descriptor, kStream.data(), kStream.size()); });
  ASSERT_LT(once, static_cast<ssize_t>(kStream.size())) << "no short write to drive the loop";

  SystemCallResult result = SystemCallResult::Failure(0);
  const PipeRun run = ThroughASmallPipe(
      [&](int descriptor) { result = WriteAllBytes(descriptor, kStream.data(), kStream.size()); });
  ASSERT_TRUE(run.writerDone);
  EXPECT_FALSE(result.Failed()) << "errno " << result.ErrorCode();
  EXPECT_EQ(run.received.size(), kStream.size());
  EXPECT_TRUE(run.received == kStream) << "the bytes came through changed";
}

// A file size limit makes a write across it come back short, and the next
// one fail with EFBIG: a real short count on a regular file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Past the limit the process would be killed instead of told.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(AllBytes, AFileWriteCutShortEndsWithTheCodeOfTheWriteThatMovedNothing) {
  constexpr std::uint64_t kLimit = 8192;
  constexpr std::uint64_t kStart = kLimit - 100;
  const Bytes bytes = Pattern(1000, 3);
  struct Case {
    const char* name;
    std::function<SystemCallResult(NativeHandle file)> write;
  };
  const Case cases[] = {
      {"Write at the file position",
       [&](NativeHandle file) {
         lseek(static_cast<int>(file), static_cast<off_t>(kStart), SEEK_SET);
         return PlatformFileSystem().Write(file, bytes.data(), bytes.size());
       }},
      {"WriteAt",
       [&](NativeHandle file) {
         return PlatformFileSystem().WriteAt(file, kStart, bytes.data(), bytes.size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    NativeHandle file = 0;
    ASSERT_FALSE(PlatformFileSystem().CreateOutput(folder.Text("out.bin"), file).Failed());
    SystemCallResult written = SystemCallResult::Success();
    {
      const FileSizeLimit limit(kLimit);
      written = c.write(file);
    }
    PlatformFileSystem().CloseFile(file);
    ASSERT_TRUE(written.Failed());
    EXPECT_EQ(written.ErrorCode(), static_cast<SystemErrorCode>(EFBIG));
    // The part that fitted is in place.
    const Bytes after = ReadBytes(folder.Path() / "out.bin");
    ASSERT_EQ(after.size(), kLimit);
    EXPECT_EQ(Bytes(after.begin() + kStart, after.end()),
              Bytes(bytes.begin(), bytes.begin() + 100));
  }
}

TEST(AllBytes, AReadPastTheEndFailsAfterTakingWhatTheFileHeld) {
  TempFolder folder;
  const Bytes held = Pattern(300, 5);
  WriteBytes(folder.Path() / "in.bin", held);
  NativeHandle file = 0;
  ASSERT_FALSE(PlatformFileSystem()
                   .OpenExisting(folder.Text("in.bin"), AccessProfile::ReadStreamFile, file)
                   .Failed());
  Bytes got(500);
  const SystemCallResult read = PlatformFileSystem().ReadAt(file, 100, got.data(), got.size());
  PlatformFileSystem().CloseFile(file);
  ASSERT_TRUE(read.Failed());
  EXPECT_EQ(read.ErrorCode(), static_cast<SystemErrorCode>(EIO));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 200), Bytes(held.begin() + 100, held.end()));
}

}  // namespace
