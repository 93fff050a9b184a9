/*
 * Makes test bytes from sizes, fill letters and seeds alone, so a run can be repeated exactly, and
 * reads a folder back into a map that can be compared with another.
 */
#include "SyntheticBytes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed;
  for (std::byte& b : bytes) {
    // The state wraps modulo 2^32. The top byte is taken because the low bits of such a generator
    // repeat after short periods.
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::byte>(state >> 24);
  }
  return bytes;
}

Bytes Stream(std::size_t size, char fill) {
  Bytes bytes(size, static_cast<std::byte>(fill));
  // A size below 4 gets just the start of the marker: 2 gives "KO".
  for (std::size_t i = 0; i < std::min<std::size_t>(4, size); ++i) {
    bytes[i] = static_cast<std::byte>("KOVS"[i]);
  }
  return bytes;
}

Bytes ContainerOf(std::size_t header, const std::vector<std::size_t>& streams, unsigned seed) {
  Bytes bytes(header, std::byte{'h'});
  unsigned state = seed;
  for (const std::size_t size : streams) {
    for (const char c : std::string("KOVS")) {
      bytes.push_back(static_cast<std::byte>(c));
    }
    for (std::size_t i = 4; i < size; ++i) {
      state = state * 1103515245u + 12345u;
      bytes.push_back(static_cast<std::byte>('a' + ((state >> 16) & 15u)));
    }
  }
  return bytes;
}

Bytes SmallContainer() {
  Bytes bytes(20, std::byte{'h'});
  // The streams start at 20, 120 and 320 and end at 620: hex 14, 78, 140 and 26C in kSmallList.
  for (const auto& [size, fill] : {std::pair{100, 'a'}, {200, 'b'}, {300, 'c'}}) {
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(size), static_cast<std::byte>(fill));
    std::memcpy(bytes.data() + at, "KOVS", 4);
  }
  return bytes;
}

const std::string kSmallList =
    "1 00000014~00000078 00000064\r\n2 00000078~00000140 000000C8\r\n"
    "3 00000140~0000026C 0000012C\r\n";

Snapshot Files(const std::filesystem::path& folder) {
  Snapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // generic_string() writes "/" on every platform, so the expected keys need one spelling.
      files[std::filesystem::relative(entry.path(), folder).generic_string()] =
          ReadBytes(entry.path());
    }
  }
  return files;
}
