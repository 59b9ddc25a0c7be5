/*
 * Maps an error code to a fixed English text through a single switch, holding no state and
 * building no strings.
 */
#include "core/error.hpp"

namespace tamzo {

// The view points at a string literal, so it stays valid for the whole run and the caller frees
// nothing.
std::string_view describe(CoreError error) {
    switch (error) {
        case CoreError::InvalidHex:
            // 64 digits of 4 bits each make the 256 bits of a U256.
            return "invalid hex text: 64 hexadecimal digits expected";
        case CoreError::NoInverse:
            return "the value has no modular inverse";
        case CoreError::NoSquareRoot:
            return "the value has no modular square root";
        case CoreError::NotOnCurve:
            return "the value does not encode a curve point";
        case CoreError::ZeroDenominator:
            return "projective point with zero denominator";
        case CoreError::ZeroNonce:
            return "internal error: zero signing nonce";
        case CoreError::InvalidPhrase:
            return "invalid mnemonic phrase";
        case CoreError::InvalidSymbol:
            return "invalid coin symbol";
        case CoreError::CoinInvalid:
            return "CoinInvalid";
    }
    // Reached only by a value that matches no case above, such as an integer cast to CoreError.
    return "unknown error";
}

}  // namespace tamzo
