/*
 * The coin commands leave their parameters unnamed and return the Status of not_implemented()
 * directly, so an empty string or an absent optional gives the same result as any other argument.
 */
#include "src/api.hpp"

#include "src/not_implemented.hpp"

namespace tamzo {

Status show_balance(const std::string&, bool, bool, std::optional<char32_t>) {
    return not_implemented();
}
Status send_coin(const std::string&, const std::string&, const std::string&,
                 const std::optional<std::string>&) {
    return not_implemented();
}
Status split_coin(const std::string&, const std::string&, const std::optional<std::string>&) {
    return not_implemented();
}
Status merge_coins(const std::string&, const std::string&, const std::optional<std::string>&) {
    return not_implemented();
}

}  // namespace tamzo
