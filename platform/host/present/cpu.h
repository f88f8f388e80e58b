// What the processor offers beyond the x86-64 baseline, for the few loops
// that use it. The one switch for them all: PCX16_SSSE3 says whether this
// build can hold SSSE3 code at all (the compiler and the target), HasSsse3()
// whether the processor it runs on can run it.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PCX16_SSSE3 1
// A function built for SSSE3; called only where HasSsse3() said yes.
#define PCX16_TARGET_SSSE3 __attribute__((target("ssse3")))
#else
#define PCX16_SSSE3 0
#define PCX16_TARGET_SSSE3
#endif

namespace pcx16 {

// SSSE3 (byte shuffles). Cheap to ask: a look at what the C library found
// when the program started, where it tells that (no CPUID of our own, slow
// under a hypervisor, and no start-up work in every program).
bool HasSsse3();

}  // namespace pcx16
