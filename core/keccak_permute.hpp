#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/cpu_features.hpp"

// Keccak-f[1600] on one state: the permutation of the SHA3 sponge (core/sha3.cpp). Every form
// runs the round code of the search kernels (core/keccak_lanes.hpp), each on its own lane type,
// so the tree has one Keccak-f; the forms differ only in the instructions the rounds become.
// Each process takes one form, chosen by the CPU's features as the ChaCha20 kernel is.
//
// Secrets: none are permuted here (coins, wallets, messages); no form branches on the state or
// indexes memory by it anyway.
namespace tamzo::keccak {

// The state's lanes, lane x + 5y at index x + 5y: the array type the round code works on.
using PermuteFunction = void (*)(uint64_t (&state)[25]);

struct PermuteForm {
    std::string_view name;
    CpuFeatures needs;  // what the CPU must offer for the form to run at all
    PermuteFunction permute;
};

// The forms, one per source file. Each may be called only where the CPU has what its `needs`
// say; built_permute_forms() lists those of this build, the portable one first (the vector one
// exists on x86-64 alone).
[[nodiscard]] const PermuteForm& portable_permute_form();
[[nodiscard]] const PermuteForm& avx512vl_permute_form();
[[nodiscard]] std::span<const PermuteForm* const> built_permute_forms();
// The form for a CPU with `features`: the vector form wherever it runs (no trial: there is one
// vector form, and it does a round in less than half the portable one's instructions).
[[nodiscard]] const PermuteForm& permute_form_for(CpuFeatures features);
// The form for this CPU, decided once per process.
[[nodiscard]] const PermuteForm& best_permute_form();

}  // namespace tamzo::keccak
