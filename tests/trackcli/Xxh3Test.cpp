#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/ProcessorFeatures.h"
#include "support/SyntheticBytes.h"
#include "trackcli/Xxh3.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

// Every build of the journal's checksum gives the library's own value, for
// every length class XXH3 treats apart and for bytes given in pieces that
// cut its stripes and blocks anywhere: a journal written on one processor is
// read on another.

namespace {

std::uint64_t Reference(const Bytes& bytes, std::size_t size) {
  return XXH3_64bits(bytes.data(), size);
}

// The lengths where XXH3 changes its loop: up to 3, 8, 16, 128 and 240
// bytes, a stripe of 64, a block of 1024, and long inputs.
const std::vector<std::size_t> kLengths = {0,    1,    3,    4,     8,      9,       16,     17,
                                           128,  129,  240,  241,   255,    256,     1023,   1024,
                                           1025, 4096, 4097, 65599, 262144, 1 << 20, 1234567};

std::vector<const Xxh3Variant*> Variants() {
  std::vector<const Xxh3Variant*> variants = {&Xxh3PortableVariant()};
  if (Xxh3Avx2Variant() != nullptr && ProcessorHasAvx2()) {
    variants.push_back(Xxh3Avx2Variant());
  }
  return variants;
}

TEST(Xxh3, EveryBuildGivesTheLibrarysValueAtEveryLength) {
  const Bytes bytes = Pattern(kLengths.back(), 7);
  EXPECT_EQ(Xxh3(bytes.data(), 0), 0x2D06800538D394C2u);  // the library's documented empty hash
  for (const Xxh3Variant* variant : Variants()) {
    for (const std::size_t length : kLengths) {
      SCOPED_TRACE(std::to_string(length) + " bytes" +
                   (variant == Xxh3Avx2Variant() ? ", AVX2" : ", portable"));
      EXPECT_EQ(variant->hash(bytes.data(), length), Reference(bytes, length));
    }
  }
  for (const std::size_t length : kLengths) {
    EXPECT_EQ(Xxh3(bytes.data(), length), Reference(bytes, length)) << length << " bytes";
  }
}

TEST(Xxh3, PiecesOfAnySizeGiveTheValueOfTheWhole) {
  const Bytes bytes = Pattern(3 * 1024 * 1024 + 17, 3);
  const std::uint64_t whole = Reference(bytes, bytes.size());
  // The journal's pieces are a quarter or a whole MiB, and a range begins
  // anywhere; odd sizes cut stripes and blocks of every build.
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{262144}, std::size_t{4096},
                                  std::size_t{1000}, std::size_t{63}, std::size_t{7}}) {
    SCOPED_TRACE(std::to_string(piece) + "-byte pieces");
    Xxh3Stream stream;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      stream.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(stream.Digest(), whole);
    // Begun again, it forgets what it was given.
    stream.Reset();
    stream.Update(bytes.data(), 100);
    EXPECT_EQ(stream.Digest(), Reference(bytes, 100));
  }
  for (const Xxh3Variant* variant : Variants()) {
    alignas(kXxh3StateAlignment) std::byte state[kXxh3StateSize];
    variant->reset(state);
    variant->update(state, bytes.data(), 5);
    variant->update(state, bytes.data() + 5, bytes.size() - 5);
    EXPECT_EQ(variant->digest(state), whole);
  }
  EXPECT_EQ(Xxh3Stream().Digest(), Reference(bytes, 0));
}

}  // namespace
