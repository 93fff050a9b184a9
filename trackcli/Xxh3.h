#pragma once

#include <cstddef>
#include <cstdint>

#include "Xxh3Variants.h"

// XXH3, 64 bits, the journal's checksum, through the fastest build of it the
// processor can run: the same value on every machine.
std::uint64_t Xxh3(const std::byte* bytes, std::size_t size);

// XXH3 of bytes given a piece at a time: the same as Xxh3 of them all.
class Xxh3Stream {
 public:
  Xxh3Stream();
  Xxh3Stream(const Xxh3Stream&) = delete;
  Xxh3Stream& operator=(const Xxh3Stream&) = delete;

  // Begins again, as if made anew.
  void Reset();
  void Update(const std::byte* bytes, std::size_t size);
  std::uint64_t Digest() const;

 private:
  const Xxh3Variant& variant_;
  alignas(kXxh3StateAlignment) std::byte state_[kXxh3StateSize];
};
