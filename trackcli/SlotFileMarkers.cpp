/*
 * Searches a stream file for markers, then the few slot bytes that would follow it. Both public
 * overloads hand Check two callbacks, one for the file's bytes and one for the bytes after it, and
 * differ only in copying from memory or reading through FileSystem. Check feeds the pieces in
 * order to one MarkerScan, so offsets count from the start of the file. The first finding or
 * failed read ends the search.
 */
#include "SlotFileMarkers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "MarkerScan.h"

namespace {

constexpr std::size_t kMarkerSize = 4;

// readFile(offset, into, size) and readFollowing(into, size) give the bytes;
// each returns the read's result.
template <typename ReadFile, typename ReadFollowing>
SlotFileMarkers Check(std::uint64_t fileSize, std::uint64_t followingSize,
                      std::span<std::byte> window, ReadFile&& readFile,
                      ReadFollowing&& readFollowing) {
  SlotFileMarkers check;
  if (fileSize < kMarkerSize) {
    check.finding = SlotFileMarkers::Finding::NoMarkerAtStart;
    return check;
  }
  MarkerScan scan(window);
  bool atStart = false;
  // A marker at 0 is the expected one and lets the search go on; one anywhere else stops it. If
  // that comes without one at 0, the finding is the missing start, not the marker inside.
  const auto found = [&](std::uint64_t at) {
    if (at == 0) {
      atStart = true;
      return true;
    }
    if (atStart) {
      check.finding = SlotFileMarkers::Finding::MarkerInside;
      check.offset = at;
    } else {
      check.finding = SlotFileMarkers::Finding::NoMarkerAtStart;
    }
    return false;
  };
  for (std::uint64_t done = 0; done < fileSize;) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize - done, scan.Room()));
    if (const SystemCallResult read = readFile(done, scan.Next(), piece); read.Failed()) {
      check.fault = read;
      return check;
    }
    if (!scan.Take(piece, found)) {
      return check;
    }
    // The first piece settles the start, so a file without its marker is not read further. The
    // window must therefore have room for at least kMarkerSize bytes at once.
    if (done == 0 && !atStart) {
      check.finding = SlotFileMarkers::Finding::NoMarkerAtStart;
      return check;
    }
    done += piece;
  }
  // The slot's old bytes after the file, which the patch leaves.
  const auto tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(followingSize, kMarkerSize - 1));
  // A marker that begins in the file has at most three bytes beyond it. A file ending in "KO"
  // before old bytes "VS" is reported as MarkerInside at fileSize - 2.
  if (tail > 0) {
    if (const SystemCallResult read = readFollowing(scan.Next(), tail); read.Failed()) {
      check.fault = read;
      check.containerFailed = true;
      return check;
    }
    // The result is not needed: found has already stored any finding in check.
    scan.Take(tail, found);
  }
  return check;
}

}  // namespace

SlotFileMarkers CheckSlotFileMarkers(const std::byte* file, std::uint64_t fileSize,
                                     const std::byte* following, std::uint64_t followingSize) {
  std::vector<std::byte> window(std::size_t{64} << 10);
  return Check(
      fileSize, followingSize, window,
      [&](std::uint64_t offset, std::byte* into, std::size_t size) {
        std::memcpy(into, file + offset, size);
        return SystemCallResult::Success();
      },
      [&](std::byte* into, std::size_t size) {
        std::memcpy(into, following, size);
        return SystemCallResult::Success();
      });
}

SlotFileMarkers CheckSlotFileMarkers(FileSystem& fileSystem, NativeHandle file,
                                     std::uint64_t fileSize, NativeHandle container,
                                     std::uint64_t followingOffset, std::uint64_t followingSize,
                                     std::span<std::byte> window) {
  return Check(
      fileSize, followingSize, window,
      [&](std::uint64_t offset, std::byte* into, std::size_t size) {
        return fileSystem.ReadAt(file, offset, into, size);
      },
      [&](std::byte* into, std::size_t size) {
        return fileSystem.ReadAt(container, followingOffset, into, size);
      });
}
