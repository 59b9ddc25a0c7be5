/*
 * Prints one hash over a list of hex values; the other commands here only return
 * not_implemented().
 */
#include "src/tool.hpp"

#include <vector>

#include "core/hash.hpp"
#include "core/u256.hpp"
#include "src/not_implemented.hpp"
#include "src/output.hpp"

namespace tamzo {

Status tool_gen_key() { return not_implemented(); }
Status tool_gen_pair() { return not_implemented(); }
Status tool_get_public(const std::string&) { return not_implemented(); }
Status tool_gen_seed() { return not_implemented(); }
Status tool_gen_wallets(const std::string&, uint64_t, uint64_t) { return not_implemented(); }

// A single hasher takes the values in argument order. The first text that from_hex rejects ends
// the command with its error before anything is printed. An empty list still prints the hash of no
// input.
Status tool_hash(const std::vector<std::string>& msgs) {
    Hasher hasher;
    for (const std::string& text : msgs) {
        auto value = lift(from_hex(text));
        if (!value) return std::unexpected(value.error());
        hasher.update(*value);
    }
    print_line(to_hex(hasher.finish()));
    return {};
}

Status tool_build_signature(const std::string&, const std::string&) { return not_implemented(); }
Status tool_extract_public(const std::string&, const std::string&) { return not_implemented(); }

}  // namespace tamzo
