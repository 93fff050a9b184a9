/*
 * Moves whole ranges through WriteFile and ReadFile, whose single calls may fall short. The three
 * public functions differ only in the step they hand to the shared loop and in the error reported
 * when a call moves nothing. The positioned ones build a fresh OVERLAPPED for each call from the
 * offset and the bytes already done.
 */
#include "common/win32/AllBytes.h"

#include <algorithm>

namespace {

// Fits a DWORD, so the cast of each chunk loses nothing: 5 GiB goes as 2, 2 and 1 GiB if no call
// falls short.
constexpr std::size_t kLargestCall = 0x80000000u;

// The one loop: step(done, chunk, moved) moves up to chunk bytes after the
// first done, sets moved and returns whether the call succeeded.
template <typename Step>
SystemCallResult UntilEveryByteIsMoved(std::size_t size, DWORD nothingMoved, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const auto chunk = static_cast<DWORD>(std::min(size - done, kLargestCall));
    DWORD moved = 0;
    if (!step(done, chunk, moved)) {
      return SystemCallResult::Failure(GetLastError());
    }
    // Success without progress would otherwise repeat the same call forever.
    if (moved == 0) {
      return SystemCallResult::Failure(nothingMoved);
    }
    done += moved;
  }
  return SystemCallResult::Success();
}

// The 64-bit position is split into two halves: offset 0xFFFFFFFF with 1 byte done gives Offset 0
// and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset, std::size_t done) {
  const std::uint64_t at = offset + static_cast<std::uint64_t>(done);
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(at);
  overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
  return overlapped;
}

}  // namespace

SystemCallResult WriteAllBytes(HANDLE file, const std::byte* data, std::size_t size) {
  return UntilEveryByteIsMoved(size, ERROR_DISK_FULL,
                               [&](std::size_t done, DWORD chunk, DWORD& moved) {
                                 return WriteFile(file, data + done, chunk, &moved, nullptr);
                               });
}

SystemCallResult WriteAllBytesAt(HANDLE file, std::uint64_t offset, const std::byte* data,
                                 std::size_t size) {
  return UntilEveryByteIsMoved(size, ERROR_DISK_FULL,
                               [&](std::size_t done, DWORD chunk, DWORD& moved) {
                                 OVERLAPPED at = At(offset, done);
                                 return WriteFile(file, data + done, chunk, &moved, &at);
                               });
}

SystemCallResult ReadAllBytesAt(HANDLE file, std::uint64_t offset, std::byte* data,
                                std::size_t size) {
  return UntilEveryByteIsMoved(size, ERROR_HANDLE_EOF,
                               [&](std::size_t done, DWORD chunk, DWORD& moved) {
                                 OVERLAPPED at = At(offset, done);
                                 return ReadFile(file, data + done, chunk, &moved, &at);
                               });
}
