// What the processor offers beyond the x86-64 baseline, for the few loops
// that use it.
#pragma once

namespace pcx16 {

// SSSE3 (byte shuffles). Cheap to ask: a look at what the C library found
// when the program started, where it tells that (no CPUID of our own, slow
// under a hypervisor, and no start-up work in every program).
bool HasSsse3();

}  // namespace pcx16
