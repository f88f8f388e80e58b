#include "platform/simd/simd.h"

#include <cstdlib>

// glibc's header declares its functions with _Bool, which clang's C++ does
// not take. Under clang, __builtin_cpu_supports asks the processor itself,
// and no setting of the C library turns SSSE3 off: PCX16_SIMD does.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define PCX16_GLIBC_CPU 1
#else
#define PCX16_GLIBC_CPU 0
#endif

namespace pcx16 {

std::optional<SimdSetting> ParseSimdSetting(const char* value) {
  if (value == nullptr) return SimdSetting::kAuto;
  const std::string_view v(value);
  if (v.empty() || v == "auto") return SimdSetting::kAuto;
  if (v == "plain") return SimdSetting::kPlain;
  return std::nullopt;
}

bool ProcessorHasSsse3() {
#if PCX16_GLIBC_CPU
  return CPU_FEATURE_ACTIVE(SSSE3);
#elif PCX16_SSSE3
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

SimdPath ActiveSimdPath() {
  if (!PCX16_SSSE3 || ParseSimdSetting(std::getenv("PCX16_SIMD")) == SimdSetting::kPlain)
    return SimdPath::kPlain;
  return ProcessorHasSsse3() ? SimdPath::kSsse3 : SimdPath::kPlain;
}

std::string_view SimdPathName(SimdPath path) {
  return path == SimdPath::kSsse3 ? "SSSE3" : "plain";
}

}  // namespace pcx16
