#pragma once

#include <cstddef>
#include <cstdint>

// The builds of XXH3 that Xxh3 chooses from: each gives the same checksums,
// some faster. Plain pointers and no C++ types of the library, because the
// AVX2 build is compiled for a processor others may lack: nothing it
// defines may be shared with the code that runs everywhere.
struct Xxh3Variant {
  std::uint64_t (*hash)(const void* bytes, std::size_t size);
  void (*reset)(void* state);
  void (*update)(void* state, const void* bytes, std::size_t size);
  std::uint64_t (*digest)(const void* state);
};

// Room for the library's streaming state, which each build checks.
inline constexpr std::size_t kXxh3StateSize = 1024;
inline constexpr std::size_t kXxh3StateAlignment = 64;

// With the vectors the build's own flags allow (SSE2 on every x86-64; none
// for 32-bit x86, whose build assumes no SSE2).
const Xxh3Variant& Xxh3PortableVariant();
// With AVX2, for a processor that has it; nullptr where the build has none.
const Xxh3Variant* Xxh3Avx2Variant();
