/*
 * Makes plans, signs transfers, recovers their signers and turns groups of transfers into JSON and
 * back. A plan names orders and receivers, and take_coin removes a coin of a given order from the
 * map. Signing and recovery build the same message from coin, address and counter, so all three
 * must match for the signer's key to come out. Failures return as Result values.
 */
#include "core/transfer.hpp"

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "core/schema.hpp"
#include "core/u256_json.hpp"

namespace tamzo {
namespace {

using nlohmann::json;

Plan with_fee(Plan plan, std::optional<uint64_t> fee) {
    // No fee adds no entry, while a fee of 0 does add one, for a coin of order 0.
    if (fee)
        plan.push_back({*fee, kFeeAddress});
    return plan;
}

void require(bool condition, const char* what, const json& value) {
    // Throws the JSON library's own exception type, so the one catch in parse_transactions handles
    // it along with the reader's errors.
    if (!condition)
        throw json::type_error::create(302, what, &value);
}

}  // namespace

// The upper limbs must be zero as well, so only 0, 1 and 2 match. A reserved address above
// kMergeAddress would need this bound raised.
bool is_reserved(const U256& address) {
    return address.limbs[1] == 0 && address.limbs[2] == 0 && address.limbs[3] == 0 &&
           address.limbs[0] <= kMergeAddress.limbs[0];
}

Plan send_plan(uint64_t order, const U256& receiver, std::optional<uint64_t> fee) {
    return with_fee({{order, receiver}}, fee);
}

Plan split_plan(uint64_t order, std::optional<uint64_t> fee) {
    return with_fee({{order, kSplitAddress}}, fee);
}

// Order 5 asks for one coin of order 4 and two of order 3. The subtraction is unsigned, so order 1
// asks for order 0 and twice for 2^64 - 1.
Plan merge_plan(uint64_t order, std::optional<uint64_t> fee) {
    return with_fee(
        {{order - 1, kMergeAddress}, {order - 2, kMergeAddress}, {order - 2, kMergeAddress}}, fee);
}

Result<Transaction> sign_transaction(const U256& coin, const U256& addr, uint64_t counter,
                                     const U256& private_key) {
    auto signature = build_signature(transaction_message(coin, addr, counter), private_key);
    if (!signature)
        return std::unexpected(signature.error());
    return Transaction{coin, addr, signature->r, signature->s};
}

// Returns whichever key fits the signature, so success alone does not show that the coin's owner
// signed.
Result<U256> transfer_signer(const Transaction& transfer, uint64_t counter) {
    return extract_public(transaction_message(transfer.coin, transfer.addr, counter),
                          Signature{transfer.sign_r, transfer.sign_s});
}

Result<U256> take_coin(CoinMap& coins, uint64_t order) {
    auto found = coins.find(order);
    // A list stays in the map after its last coin is taken, so an empty list means the same as a
    // missing order.
    if (found == coins.end() || found->second.empty())
        return fail(FailureKind::NotEnoughCoins, std::to_string(order));
    // Copied before the erase, which would leave a reference to the front element dangling.
    const U256 coin = found->second.front();
    found->second.erase(found->second.begin());
    return coin;
}

std::string dump_transactions(const std::vector<Transaction>& group) {
    std::string out = "[";
    for (const Transaction& t : group) {
        // Anything beyond the opening bracket means an object has been written, so the first gets
        // no comma; an empty group gives "[]".
        if (out.size() > 1)
            out += ',';
        out += "{\"coin\":\"" + to_hex(t.coin) + "\",\"addr\":\"" + to_hex(t.addr) +
               "\",\"sign_r\":\"" + to_hex(t.sign_r) + "\",\"sign_s\":\"" + to_hex(t.sign_s) +
               "\"}";
    }
    return out + "]";
}

Result<std::vector<Transaction>> parse_transactions(std::string_view text) {
    // Exceptions of the JSON reader end here and become error texts.
    try {
        const json all = json::parse(text);
        require(all.is_array(), "a transaction group must be a JSON array", all);
        std::vector<Transaction> group;
        for (const json& item : all) {
            // A missing member makes at() throw, which also ends in the catch, so one bad item
            // refuses the whole group.
            require(item.is_object(), "a transaction must be a JSON object", item);
            group.push_back(Transaction{.coin = item.at("coin").get<U256>(),
                                        .addr = item.at("addr").get<U256>(),
                                        .sign_r = item.at("sign_r").get<U256>(),
                                        .sign_s = item.at("sign_s").get<U256>()});
        }
        return group;
    } catch (const json::exception& e) {
        return fail(FailureKind::Unreadable, e.what());
    }
}

}  // namespace tamzo
