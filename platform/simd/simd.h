// The one switch for the few loops that have a vector path (the loaders'
// item reader, the screen's conversion to RGBA). PCX16_SSSE3 says whether
// this build can hold SSSE3 code at all (the compiler and the target);
// UseSsse3() whether the loops take it now: the processor runs it and
// PCX16_SIMD does not say "plain". A library of its own, which the loaders
// and the hosts' presenter link, so that neither reaches the other for it.
#pragma once

#include <optional>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PCX16_SSSE3 1
// A function built for SSSE3; called only where UseSsse3() said yes.
#define PCX16_TARGET_SSSE3 __attribute__((target("ssse3")))
#else
#define PCX16_SSSE3 0
#define PCX16_TARGET_SSSE3
#endif

namespace pcx16 {

enum class SimdPath { kPlain, kSsse3 };
enum class SimdSetting { kAuto, kPlain };

// What a value of PCX16_SIMD asks for: "plain" the plain loops whatever the
// processor offers; unset (null), empty or "auto" the fastest it runs.
// Nothing for any other value (the runner refuses it; the loops then take
// the fastest).
std::optional<SimdSetting> ParseSimdSetting(const char* value);

// The processor offers SSSE3 (byte shuffles). Cheap to ask: a look at what
// the C library found when the program started, where it tells that (no
// CPUID of our own, slow under a hypervisor).
bool ProcessorHasSsse3();

// The path the loops take, asked afresh each time (tests and fuzz targets
// switch it with the variable): SSSE3 where the build holds it, the
// processor runs it and PCX16_SIMD is not "plain".
SimdPath ActiveSimdPath();
inline bool UseSsse3() { return ActiveSimdPath() == SimdPath::kSsse3; }

// "SSSE3" or "plain", as --version names the decode path.
std::string_view SimdPathName(SimdPath path);

}  // namespace pcx16
