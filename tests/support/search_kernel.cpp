/*
 * Keeps the choice in a function-local static, so concurrent first callers wait for one trial.
 */
#include "tests/support/search_kernel.hpp"

#include "src/platform/process.hpp"

namespace tamzo::test {

const keccak::KernelEntry& search_kernel() {
    static const keccak::KernelEntry& chosen =
        keccak::choose_search_kernel(platform::thread_cpu_seconds);
    return chosen;
}

}  // namespace tamzo::test
