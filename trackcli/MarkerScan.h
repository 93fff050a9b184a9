#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "tracksplit/StreamScanner.h"

// The exporter's search for "KOVS" over bytes taken piece by piece into one
// window: the last three bytes of a piece are carried to the window's front,
// so a marker across two pieces is found, and found once.
class MarkerScan {
 public:
  explicit MarkerScan(std::span<std::byte> window) : window_(window) {}

  // Where the next piece goes, and how many bytes it may have.
  std::byte* Next() const { return window_.data() + carried_; }
  std::size_t Room() const { return window_.size() - carried_; }

  // Searches the piece just put at Next(): found(offset) for each marker,
  // offsets counted from the first byte taken. False once found returns
  // false.
  template <typename Found>
  bool Take(std::size_t length, Found&& found) {
    const std::size_t size = carried_ + length;
    const BoundaryList markers =
        FindStreamOffsets(window_.data(), static_cast<std::uint32_t>(size));
    for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
      if (!found(start_ + markers[k])) {
        return false;
      }
    }
    const std::size_t keep = size < kCarried ? size : kCarried;
    std::memmove(window_.data(), window_.data() + size - keep, keep);
    start_ += size - keep;
    carried_ = keep;
    return true;
  }

 private:
  static constexpr std::size_t kCarried = 3;

  std::span<std::byte> window_;
  std::size_t carried_ = 0;
  std::uint64_t start_ = 0;  // the offset window_[0] stands for
};
