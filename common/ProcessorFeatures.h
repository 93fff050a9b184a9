#pragma once

// What the processor running us can do, for the code that has a faster way
// for it. The checks also ask whether the system saves the vector registers.
inline bool ProcessorHasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

inline bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
