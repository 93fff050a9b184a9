#include "Xxh3Variants.h"

// The Windows builds keep to their flags (SSE2 for win64, none for win32):
// their compiler aligns AVX2 spills to 32
// bytes on a stack aligned to 16 only.
const Xxh3Variant* Xxh3Avx2Variant() { return nullptr; }
