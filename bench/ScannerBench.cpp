// The marker search on one buffer of the container's size, against glibc's
// memmem and against the memory-read limit.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <string.h>

#include "GeneratedContainer.h"
#include "tracksplit/StreamScanner.h"

namespace {

void Measure(benchmark::State& state, BoundaryList (*find)(const std::byte*, std::uint32_t)) {
  const auto& buffer = GeneratedContainer();
  // The searches take a 32-bit size, so the buffer must stay below 4 GiB.
  const auto size = static_cast<std::uint32_t>(buffer.size());
  std::size_t markers = 0;
  for (auto _ : state) {
    const BoundaryList boundaries = find(buffer.data(), size);
    // FindWithMemmem shows the layout expected here: the buffer's size closes the list, and
    // subtracting one leaves it out of the count.
    markers = boundaries.size() - 1;
    benchmark::DoNotOptimize(boundaries.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["markers"] = static_cast<double>(markers);
}

void ScanChosen(benchmark::State& state) { Measure(state, FindStreamOffsets); }
void ScanPlain(benchmark::State& state) { Measure(state, FindStreamOffsetsPlain); }
void ScanSse2(benchmark::State& state) { Measure(state, FindStreamOffsetsSse2); }
void ScanAvx2(benchmark::State& state) {
  // Running AVX2 instructions on a processor without them would end the whole benchmark process,
  // so this run is skipped instead.
  if (!ProcessorHasAvx2()) {
    state.SkipWithError("the processor lacks AVX2");
    return;
  }
  Measure(state, FindStreamOffsetsAvx2);
}

BoundaryList FindWithMemmem(const std::byte* view, std::uint32_t size) {
  BoundaryList boundaries;
  const auto* begin = reinterpret_cast<const char*>(view);
  const char* end = begin + size;
  // Each search resumes one byte past the last hit. A hit has four bytes before the end, so the
  // remaining length cannot go negative.
  for (const char* at = begin;
       (at = static_cast<const char*>(memmem(at, static_cast<std::size_t>(end - at), "KOVS", 4)));
       ++at) {
    boundaries.push_back(static_cast<std::uint32_t>(at - begin));
  }
  // Without any marker the list holds just this entry, which Measure counts as 0.
  boundaries.push_back(size);
  return boundaries;
}
void ScanMemmem(benchmark::State& state) { Measure(state, FindWithMemmem); }

// Four independent 32-byte OR chains: as fast as one core reads memory.
[[gnu::target("avx2")]] std::uint64_t OrOfAllBytes(const std::byte* bytes, std::size_t size) {
  // Each chain depends only on its own previous value, so the four ORs of a round need not wait
  // for each other.
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    const auto* at = reinterpret_cast<const __m256i*>(bytes + i);
    // Unaligned loads, as the buffer is not known to start on a 32-byte boundary.
    a = _mm256_or_si256(a, _mm256_loadu_si256(at));
    b = _mm256_or_si256(b, _mm256_loadu_si256(at + 1));
    c = _mm256_or_si256(c, _mm256_loadu_si256(at + 2));
    d = _mm256_or_si256(d, _mm256_loadu_si256(at + 3));
  }
  const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  std::uint64_t result =
      static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                 _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3));
  // The tail that fills no 128-byte block: of 300 bytes the loop above takes 256 and this one 44.
  // These go into the low byte only, which is enough, since the result just has to depend on every
  // byte read.
  for (; i < size; ++i) result |= static_cast<std::uint64_t>(bytes[i]);
  return result;
}

void ReadOnlyPass(benchmark::State& state) {
  if (!ProcessorHasAvx2()) {
    state.SkipWithError("the processor lacks AVX2");
    return;
  }
  const auto& buffer = GeneratedContainer();
  for (auto _ : state) {
    // Using the result keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(OrOfAllBytes(buffer.data(), buffer.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buffer.size()));
}

}  // namespace

BENCHMARK(ReadOnlyPass)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanChosen)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanMemmem)->Unit(benchmark::kMillisecond);
