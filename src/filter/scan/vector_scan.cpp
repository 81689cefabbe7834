#include "filter/scan/vector_scan.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

const vector_scan* best_vector_scan() {
  // The portable block scan is not among them: a byte at a time it decides
  // about a quarter as fast as the scalar kernel.
  if (const vector_scan* s = avx512_vector_scan())
    return s;
  return avx2_vector_scan();
}

namespace {

bool detect_avx512_vbmi() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0)
    return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
    return false;
  if ((ebx & bit_AVX512F) == 0 || (ebx & bit_AVX512BW) == 0 || (ecx & bit_AVX512VBMI) == 0 ||
      (ecx & bit_AVX512VBMI2) == 0)
    return false;
  // The system must save and restore the opmask and all of the ZMM
  // registers, besides the SSE and AVX state: XCR0 bits 1, 2 and 5 to 7.
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  return (xcr0_low & 0xE6) == 0xE6;
#else
  return false;
#endif
}

}  // namespace

bool cpu_has_avx512_vbmi() {
  // Asked once: under a hypervisor CPUID can cost as much as filtering a
  // small file.
  static const bool has = detect_avx512_vbmi();
  return has;
}
