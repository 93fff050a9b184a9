#include "SlotFileMarkers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/GuardedCopy.h"
#include "tracksplit/StreamScanner.h"

namespace {

constexpr std::size_t kMarkerSize = 4;
constexpr std::size_t kPiece = std::size_t{64} << 10;

}  // namespace

SlotFileMarkers CheckSlotFileMarkers(const std::byte* file, std::uint64_t fileSize,
                                     const std::byte* following, std::uint64_t followingSize) {
  SlotFileMarkers check;
  CopyGuard guard;
  // Each window is the last three bytes of the one before and the next
  // piece, so a marker across two pieces is found once.
  std::vector<std::byte> window(kMarkerSize - 1 + kPiece);
  std::size_t carried = 0;
  std::uint64_t windowStart = 0;  // the file offset window[0] stands for
  const auto search = [&](std::size_t length) {
    const BoundaryList found = FindStreamOffsets(window.data(), static_cast<std::uint32_t>(length));
    for (std::size_t k = 0; k + 1 < found.size(); ++k) {
      const std::uint64_t at = windowStart + found[k];
      if (at != 0) {
        check.finding = SlotFileMarkers::Finding::MarkerInside;
        check.offset = at;
        return true;
      }
    }
    const std::size_t keep = std::min(length, kMarkerSize - 1);
    std::memmove(window.data(), window.data() + length - keep, keep);
    windowStart += length - keep;
    carried = keep;
    return false;
  };
  for (std::uint64_t done = 0; done < fileSize;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize - done, kPiece));
    if (const SystemCallResult copied = guard.Copy(window.data() + carried, file + done, piece);
        copied.Failed()) {
      check.fault = copied;
      return check;
    }
    if (done == 0) {
      static constexpr char kMarker[] = {'K', 'O', 'V', 'S'};
      if (piece < kMarkerSize || std::memcmp(window.data(), kMarker, kMarkerSize) != 0) {
        check.finding = SlotFileMarkers::Finding::NoMarkerAtStart;
        return check;
      }
    }
    done += piece;
    if (search(carried + piece)) {
      return check;
    }
  }
  // The slot's old bytes after the file, which the patch leaves.
  const auto tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(followingSize, kMarkerSize - 1));
  if (tail > 0) {
    if (const SystemCallResult copied = guard.Copy(window.data() + carried, following, tail);
        copied.Failed()) {
      check.fault = copied;
      return check;
    }
    search(carried + tail);
  }
  return check;
}
