#pragma once

// What the running CPU offers the vector kernels (Keccak for the mining search and the SHA3
// sponge, ChaCha20 for the random generator), each kernel compiled for its instructions alone, so
// that one binary runs on any x86-64 and each process picks the kernels its CPU can run.
namespace tamzo {

struct CpuFeatures {
    bool avx2 = false;
    bool avx512f = false;
    bool avx512vl = false;  // AVX-512's instructions on 128- and 256-bit registers
};

// What the running CPU (and the operating system's saving of its registers) offers.
[[nodiscard]] CpuFeatures detect_cpu_features();

// Whether a CPU with `available` runs code that needs `needs`.
[[nodiscard]] constexpr bool covers(CpuFeatures available, CpuFeatures needs) {
    return (!needs.avx2 || available.avx2) && (!needs.avx512f || available.avx512f) &&
           (!needs.avx512vl || available.avx512vl);
}

}  // namespace tamzo
