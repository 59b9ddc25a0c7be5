#pragma once

#include <string_view>

namespace tamzo {

// The ways a pure core operation can refuse its input. The program turns these into its own
// failures; the core itself never prints or throws.
enum class CoreError {
    InvalidHex,       // text is not a 256-bit hex value
    NoInverse,        // the value is 0 modulo the modulus
    NoSquareRoot,     // the value is not a quadratic residue
    NotOnCurve,       // no curve point has this encoding
    ZeroDenominator,  // a projective point with Z = 0
    ZeroNonce,        // a signing nonce of zero
    InvalidPhrase,    // unknown word or wrong checksum
    InvalidSymbol,    // unreadable coin symbol
    CoinInvalid,      // coin outside the wallet's coin range
};

[[nodiscard]] std::string_view describe(CoreError error);

}  // namespace tamzo
