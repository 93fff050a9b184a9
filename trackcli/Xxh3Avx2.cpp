// Compiled with -mavx2: xxHash then takes its AVX2 loop, about three times
// the speed of SSE2 here. Only Xxh3Avx2Variant leaves this file.
#include "Xxh3Build.h"

const Xxh3Variant* Xxh3Avx2Variant() { return &kThisBuild; }
