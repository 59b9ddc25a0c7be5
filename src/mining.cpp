/*
 * Returns the result of not_implemented() whatever the arguments, which therefore stay unnamed.
 */
#include "src/mining.hpp"

#include "src/not_implemented.hpp"

namespace tamzo {

Status run_mining(const std::string&, const std::optional<std::string>&, const std::string&,
                  uint64_t) {
    return not_implemented();
}

}  // namespace tamzo
