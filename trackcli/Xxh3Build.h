#pragma once

// One build of XXH3, with the vectors its file is compiled for: included by
// each variant's file alone, after Debian's header-only xxHash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Xxh3Variants.h"

static_assert(sizeof(XXH3_state_t) <= kXxh3StateSize);
static_assert(alignof(XXH3_state_t) <= kXxh3StateAlignment);

namespace {

std::uint64_t Hash(const void* bytes, std::size_t size) { return XXH3_64bits(bytes, size); }

void Reset(void* state) { XXH3_64bits_reset(static_cast<XXH3_state_t*>(state)); }

void Update(void* state, const void* bytes, std::size_t size) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, size);
}

std::uint64_t Digest(const void* state) {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state));
}

constexpr Xxh3Variant kThisBuild{Hash, Reset, Update, Digest};

}  // namespace
