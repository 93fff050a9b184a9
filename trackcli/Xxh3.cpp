/*
 * Sends each hash, whole or streamed, through one table of functions chosen for the processor.
 */
#include "Xxh3.h"

#include "common/ProcessorFeatures.h"

namespace {

const Xxh3Variant& Fastest() {
  // Chosen on the first call and kept, so a stream's reset, updates and digest share one build's
  // state layout.
  static const Xxh3Variant& fastest = []() -> const Xxh3Variant& {
    const Xxh3Variant* avx2 = Xxh3Avx2Variant();
    return avx2 != nullptr && ProcessorHasAvx2() ? *avx2 : Xxh3PortableVariant();
  }();
  return fastest;
}

}  // namespace

std::uint64_t Xxh3(const std::byte* bytes, std::size_t size) { return Fastest().hash(bytes, size); }

// state_ is raw bytes until the variant's reset fills it in.
Xxh3Stream::Xxh3Stream() : variant_(Fastest()) { Reset(); }

void Xxh3Stream::Reset() { variant_.reset(state_); }

void Xxh3Stream::Update(const std::byte* bytes, std::size_t size) {
  variant_.update(state_, bytes, size);
}

std::uint64_t Xxh3Stream::Digest() const { return variant_.digest(state_); }
