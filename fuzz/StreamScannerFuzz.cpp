// Every marker search against the plain per-position loop, on the input as
// given and on the input spelled in the marker's letters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tracksplit/StreamScanner.h"

namespace {

void ExpectSameAsPlainLoop(const std::byte* view, std::uint32_t size) {
  const BoundaryList expected = FindStreamOffsetsPlain(view, size);
  if (ProcessorHasSse2() && FindStreamOffsetsSse2(view, size) != expected) std::abort();
  if (ProcessorHasAvx2() && FindStreamOffsetsAvx2(view, size) != expected) std::abort();
  if (FindStreamOffsets(view, size) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<std::uint32_t>(size);
  if (length != size) return 0;

  // libFuzzer hands over a heap block of exactly size bytes: a read past the
  // end is caught.
  ExpectSameAsPlainLoop(reinterpret_cast<const std::byte*>(data), length);

  // Random bytes seldom hold "K" and "S" three apart; three bits a byte drawn
  // from the marker's letters make markers and near misses common at every
  // position. The copy starts at an offset taken from the input, so that the
  // vector loads meet every alignment, and still ends at the block's end.
  static constexpr char kLetters[] = {'K', 'O', 'V', 'S', 'K', 'S', 'k', '\0'};
  const std::size_t shift = size > 0 ? data[0] % 64 : 0;
  const auto block = std::make_unique<std::byte[]>(shift + size);
  std::byte* letters = block.get() + shift;
  for (std::size_t i = 0; i < size; ++i) {
    letters[i] = static_cast<std::byte>(kLetters[data[i] % 8]);
  }
  ExpectSameAsPlainLoop(letters, length);
  return 0;
}
