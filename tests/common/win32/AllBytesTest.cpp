#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "common/FileSystem.h"
#include "common/win32/AllBytes.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"

namespace {

// An anonymous pipe, both ends closed at the end.
struct Pipe {
  Pipe() { created = CreatePipe(&read, &write, nullptr, 4096) != FALSE; }
  ~Pipe() {
    CloseEnd(read);
    CloseEnd(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  static void CloseEnd(HANDLE& end) {
    if (end != nullptr) {
      CloseHandle(end);
      end = nullptr;
    }
  }

  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool created = false;
};

// Puts the bytes into the pipe in pieces, each its own WriteFile, then closes
// the writing end.
std::thread WriteInPieces(Pipe& pipe, const Bytes& bytes, std::size_t piece) {
  return std::thread([&pipe, &bytes, piece] {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      DWORD written = 0;
      const auto size = static_cast<DWORD>(std::min(piece, bytes.size() - at));
      if (!WriteFile(pipe.write, bytes.data() + at, size, &written, nullptr)) {
        break;
      }
      Sleep(0);
    }
    Pipe::CloseEnd(pipe.write);
  });
}

// A pipe reads what it holds, fewer bytes than asked while the writer is
// behind: a real short count, the one a disk that fills up gives a write.
TEST(AllBytes, AReadCutShortByAPipeGoesOnUntilEveryByteIsThrough) {
  const Bytes bytes = Pattern(64 * 1024, 9);
  {
    Pipe pipe;
    ASSERT_TRUE(pipe.created);
    std::thread writer = WriteInPieces(pipe, Bytes(bytes.begin(), bytes.begin() + 1000), 1000);
    writer.join();
    Bytes got(4096);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(pipe.read, got.data(), 4096, &read, nullptr));
    ASSERT_EQ(read, 1000u) << "no short read to drive the loop";
  }
  Pipe pipe;
  ASSERT_TRUE(pipe.created);
  std::thread writer = WriteInPieces(pipe, bytes, 1000);
  Bytes got(bytes.size());
  const SystemCallResult read = ReadAllBytesAt(pipe.read, 0, got.data(), got.size());
  // A read that stopped early must not leave the writer blocked on a full pipe.
  Pipe::CloseEnd(pipe.read);
  writer.join();
  EXPECT_FALSE(read.Failed()) << read.ErrorCode();
  EXPECT_TRUE(got == bytes) << "the bytes came through changed";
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
  EXPECT_EQ(read.ErrorCode(), static_cast<SystemErrorCode>(ERROR_HANDLE_EOF));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 200), Bytes(held.begin() + 100, held.end()));
}

}  // namespace
