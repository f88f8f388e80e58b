#include "platform/host/present/cpu.h"

// glibc's header declares its functions with _Bool, which clang's C++ does
// not take.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define PCX16_GLIBC_CPU 1
#else
#define PCX16_GLIBC_CPU 0
#endif

namespace pcx16 {

bool HasSsse3() {
#if PCX16_GLIBC_CPU
  return CPU_FEATURE_ACTIVE(SSSE3);
#elif PCX16_SSSE3
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

}  // namespace pcx16
