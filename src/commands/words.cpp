/*
 * Turns a failure's kind and detail into the one text shown to the user. The kind selects the
 * sentence, and the detail, where used, is a whole message or a part set into it. The result then
 * takes one of two routes: wrapped in the `Custom` form with a category, or passed on bare. Both
 * routes escape the finished message, so a detail must arrive here raw; one escaped beforehand
 * would have its backslashes doubled again.
 */
#include "src/commands/words.hpp"

#include <string_view>

#include "core/coin.hpp"
#include "core/text.hpp"

namespace tamzo {

namespace {

// `Custom { kind: <category>, error: "<message>" }`. The message may quote what a node, a file or
// the command line said; it is shown the way every outside text is shown, its backslashes doubled
// by that, and the quotes around it are the form's own.
std::string custom(std::string_view category, std::string_view message) {
    // Escaping comes before the quotes are marked. In the other order, the backslashes added for
    // the quotes would be doubled too. A message `unit "a"` ends up as `unit \"a\"` inside the
    // form's own quotes.
    const std::string shown = escape_for_display(message);
    std::string quoted;
    quoted.reserve(shown.size());
    for (char c : shown) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return "Custom { kind: " + std::string(category) + ", error: \"" + quoted + "\" }";
}

std::string other(std::string_view message) {
    return custom("Other", message);
}

// A description passed on as it stands, shown like any outside text.
std::string passed_on(std::string_view description) {
    return escape_for_display(description);
}

// An order as a coin names it, from its decimal detail.
std::string order_and_symbol(const std::string& detail) {
    // The detail is printed as it came even if it is no decimal number, so "x" gives "x (?)" and
    // the failure is still reported.
    const auto order = parse_u64_decimal(detail);
    return detail + " (" + (order ? coin_symbol(*order) : std::string("?")) + ")";
}

}  // namespace

// Kinds whose sentence takes in the detail rely on whoever made the failure to fill it with what
// the sentence needs, such as a number for a count or an order. Nothing is checked here, so an
// empty detail just leaves a gap in the text.
std::string describe(const Failure& failure) {
    const std::string& detail = failure.detail;
    switch (failure.kind) {
        case FailureKind::Other:
            return custom("Other", detail);
        case FailureKind::PermissionDenied:
            return custom("PermissionDenied", detail);
        case FailureKind::UnexpectedEof:
            return custom("UnexpectedEof", detail);
        case FailureKind::InvalidData:
            return custom("InvalidData", detail);
        // For these kinds the detail is already the complete description, so it gets neither a
        // category nor a prefix.
        case FailureKind::System:
        case FailureKind::Described:
        case FailureKind::Unreadable:
        case FailureKind::NodeRefusal:
            return passed_on(detail);

        case FailureKind::InvalidHex:
            return other("invalid hex text: 64 hexadecimal digits expected");
        case FailureKind::NoInverse:
            return other("the value has no modular inverse");
        case FailureKind::NoSquareRoot:
            return other("the value has no modular square root");
        case FailureKind::NotOnCurve:
            return other("the value does not encode a curve point");
        case FailureKind::ZeroDenominator:
            return other("projective point with zero denominator");
        case FailureKind::ZeroNonce:
            return other("internal error: zero signing nonce");
        case FailureKind::InvalidPhrase:
            return other("invalid mnemonic phrase");
        case FailureKind::InvalidSymbol:
            return other("invalid coin symbol");
        case FailureKind::CoinInvalid:
            return other("CoinInvalid");
        case FailureKind::InvalidUnit:
            // The quotes around the detail are part of the message, so `custom` marks them: a unit
            // "7" is shown as `error: "invalid unit \"7\": units are letters from A on"`.
            return other("invalid unit \"" + detail + "\": units are letters from A on");
        case FailureKind::NotEnoughCoins:
            return other("not enough coins: the wallet holds no further coin of order " +
                         order_and_symbol(detail));

        // Shares its category with the InvalidData kind, but the words are fixed here and the
        // detail is ignored.
        case FailureKind::NotUtf8:
            return custom("InvalidData", "stream did not contain valid UTF-8");
        case FailureKind::EndOfInput:
            return custom("UnexpectedEof", "unexpected end of file");
        case FailureKind::OutputLost:
            return passed_on("cannot write to standard output: " + detail);

        case FailureKind::NoHome:
            return other("Unable to access the user directory.");
        case FailureKind::Busy:
            return other(
                "Another tamzo-client run is changing the account; try again once it has "
                "finished.");
        case FailureKind::NoAccount:
            return other("Account is not created yet.");
        case FailureKind::WrongPassword:
            return custom("PermissionDenied", "password");
        case FailureKind::PasswordChanged:
            return custom(
                "PermissionDenied",
                "The account password was changed by another run meanwhile; nothing was written.");
        case FailureKind::EmptyAccount:
            return other("empty appdata");
        case FailureKind::CorruptAccount:
            return passed_on("the account file is corrupt or the password is wrong: " + detail);
        case FailureKind::BadAccountLength:
            return custom("InvalidData",
                          "corrupt account file: its length is not a multiple of 16");
        case FailureKind::AccountEndsInBlock:
            return other("the file ends inside a block");
        case FailureKind::CipherFailed:
            return other("the AES cipher failed");
        case FailureKind::AccountNotReadBack:
            return other("the account file did not read back as written");
        case FailureKind::NoRoomForWallets:
            return other("not enough memory for " + detail + " more wallets");
        case FailureKind::CorruptCache:
            return passed_on("corrupt coin cache " + detail);
        case FailureKind::CacheBusy:
            return passed_on("another tamzo-client run holds the data folder");
        case FailureKind::CacheNotWritten:
            return passed_on("coin cache not in its written form");

        case FailureKind::InvalidUrl:
            return passed_on("invalid URL: " + detail);
        case FailureKind::SchemeNotAllowed:
            return passed_on("URL scheme is not allowed: " + detail);
        // Both kinds read the same to the user. The difference matters to code such as
        // ConfirmationPool::recorded, which stops asking a node for the rest of a round only on
        // Unresponsive.
        case FailureKind::RequestFailed:
        case FailureKind::Unresponsive:
            return passed_on("error sending request: " + detail);
        // The detail is the limit as a bare number, since the unit is added here: "8" gives
        // "response body larger than 8 MiB".
        case FailureKind::BodyTooLarge:
            return passed_on("response body larger than " + detail + " MiB");
        case FailureKind::NoHttpClient:
            return passed_on("cannot create an HTTP client");
        case FailureKind::NodeError:
            return passed_on("node error");

        case FailureKind::MiningOutOfMemory:
            return passed_on("mining stopped: out of memory");
        case FailureKind::MiningStopped:
            return passed_on("mining stopped: " + detail);
        case FailureKind::ThreadsNotStarted:
            return passed_on("could not start the threads of the mining run: " + detail);
    }
    // Each case above returns, so only a kind without a case gets here, and its detail is still
    // shown. With no default label, a compiler that checks enum switches can warn when a new kind
    // is left out.
    return passed_on(detail);
}

}  // namespace tamzo
