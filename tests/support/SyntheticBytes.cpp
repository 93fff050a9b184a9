#include "SyntheticBytes.h"

#include <algorithm>
#include <string>

Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed;
  for (std::byte& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::byte>(state >> 24);
  }
  return bytes;
}

Bytes Stream(std::size_t size, char fill) {
  Bytes bytes(size, static_cast<std::byte>(fill));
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
