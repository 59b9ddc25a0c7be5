#include <array>

#include "core/keccak_permute.hpp"

namespace tamzo::keccak {

std::span<const PermuteForm* const> built_permute_forms() {
    static const std::array forms = {
        &portable_permute_form(),
#if defined(__x86_64__)
        &avx512vl_permute_form(),
#endif
    };
    return forms;
}

// The last of the built forms that runs: they are listed slowest first.
const PermuteForm& permute_form_for(CpuFeatures features) {
    const PermuteForm* chosen = &portable_permute_form();
    for (const PermuteForm* form : built_permute_forms()) {
        if (covers(features, form->needs))
            chosen = form;
    }
    return *chosen;
}

const PermuteForm& best_permute_form() {
    static const PermuteForm& form = permute_form_for(detect_cpu_features());
    return form;
}

}  // namespace tamzo::keccak
