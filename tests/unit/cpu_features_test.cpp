// What the feature detection reports, against the processor asked directly: an instruction set
// is usable when CPUID says the CPU has it and XGETBV says the operating system saves the
// registers it uses (the YMM state for AVX2; the mask and ZMM states too for AVX-512), without
// which its first instruction faults. Windows and Linux save them alike, but only the running
// system can say so.
#include "core/cpu_features.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tamzo {
namespace {

#if defined(__x86_64__)

struct Answer {
    CpuFeatures features;
    uint64_t saved_state = 0;  // XCR0
};

Answer ask_the_processor() {
    Answer answer;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0)
        return answer;  // no XGETBV: the system saves no vector state beyond SSE's
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    answer.saved_state = (uint64_t{high} << 32) | low;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return answer;
    constexpr uint64_t kYmm = 0x6;   // SSE and the upper halves of YMM
    constexpr uint64_t kZmm = 0xE0;  // the mask registers, ZMM0-15's upper halves, ZMM16-31
    const bool ymm_saved = (answer.saved_state & kYmm) == kYmm;
    const bool zmm_saved = ymm_saved && (answer.saved_state & kZmm) == kZmm;
    answer.features.avx2 = ymm_saved && (ebx & bit_AVX2) != 0;
    answer.features.avx512f = zmm_saved && (ebx & bit_AVX512F) != 0;
    answer.features.avx512vl = zmm_saved && (ebx & bit_AVX512VL) != 0;
    return answer;
}

TEST(CpuFeatures, AgreeWithCpuidAndTheSavedRegisterState) {
    const Answer answer = ask_the_processor();
    const CpuFeatures detected = detect_cpu_features();
    SCOPED_TRACE(testing::Message() << "XCR0 " << std::hex << answer.saved_state);
    EXPECT_EQ(detected.avx2, answer.features.avx2);
    EXPECT_EQ(detected.avx512f, answer.features.avx512f);
    EXPECT_EQ(detected.avx512vl, answer.features.avx512vl);
    std::cout << "AVX2 " << (detected.avx2 ? "usable" : "not usable") << ", AVX-512F "
              << (detected.avx512f ? "usable" : "not usable") << ", AVX-512VL "
              << (detected.avx512vl ? "usable" : "not usable") << "\n";
}

#else

TEST(CpuFeatures, NoneBeyondX86_64) {
    const CpuFeatures detected = detect_cpu_features();
    EXPECT_FALSE(detected.avx2);
    EXPECT_FALSE(detected.avx512f);
    EXPECT_FALSE(detected.avx512vl);
}

#endif

}  // namespace
}  // namespace tamzo
