#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <version>

// What went wrong, one type from the core up to the commands: a kind, which says what happened
// and which the commands put in words (src/commands/words.cpp), and a detail, the value those
// words need (a description given by the system or a reader, a path, a count), or nothing.
// Lower layers tell kinds apart and never compare or compose the words.
namespace tamzo {

enum class FailureKind : uint8_t {
    // Failures the commands word themselves; reported with this category, the detail being the
    // whole message.
    Other,
    PermissionDenied,
    UnexpectedEof,
    InvalidData,

    // The detail is a whole description, reported as it stands: the system's error text (made
    // once, by the platform seam), or one an exception or a library gave.
    System,
    Described,

    // The core's refusals of its input.
    InvalidHex,
    NoInverse,
    NoSquareRoot,
    NotOnCurve,
    ZeroDenominator,
    ZeroNonce,
    InvalidPhrase,
    InvalidSymbol,
    CoinInvalid,
    InvalidUnit,     // detail: the unit
    NotEnoughCoins,  // detail: the order, in decimal
    Unreadable,      // detail: what is wrong with a text from outside (a node's answer, a file)

    // Console and standard streams.
    NotUtf8,
    EndOfInput,
    OutputLost,  // detail: why the write to standard output failed

    // The user's files.
    NoHome,
    Busy,             // another run held the data folder's lock for the whole wait
    NoAccount,        // there is no account file to read
    WrongPassword,    // the password does not decrypt the account file to text
    PasswordChanged,  // another run changed the password after it was typed
    EmptyAccount,     // the account has no seed yet
    CorruptAccount,   // detail: what the reader found wrong with the decrypted text
    BadAccountLength,
    AccountEndsInBlock,
    CipherFailed,
    AccountNotReadBack,
    NoRoomForWallets,  // detail: the count of wallets asked for, in decimal
    CorruptCache,      // detail: the file's path, ": ", and what the reader found wrong
    CacheBusy,         // the data folder stayed locked while the coin cache was to be saved
    CacheNotWritten,   // the cache's text left the form saves write: the file is read whole

    // Nodes.
    InvalidUrl,        // detail: the URL parser's reason
    SchemeNotAllowed,  // detail: the scheme
    RequestFailed,     // detail: the HTTP client's description
    // The same for a node that refused the connection, is unknown or let the time limit pass:
    // one that mostly stays so for a while, so that asking it again soon costs the same wait.
    Unresponsive,
    BodyTooLarge,  // detail: the cap in MiB
    NoHttpClient,
    NodeError,    // a node answered a submission with an error status and no text
    NodeRefusal,  // detail: the text of a node's error answer

    // Mining.
    MiningOutOfMemory,
    MiningStopped,      // detail: the exception's description
    ThreadsNotStarted,  // detail: why the system refused a thread
};

struct Failure {
    FailureKind kind = FailureKind::Other;
    std::string detail;

    Failure() = default;
    explicit Failure(FailureKind k, std::string d = {}) : kind(k), detail(std::move(d)) {}
    bool operator==(const Failure&) const = default;
};

// A failure as the value of an operation that failed: `return fail(FailureKind::Busy);`.
[[nodiscard]] inline std::unexpected<Failure> fail(FailureKind kind, std::string detail = {}) {
    return std::unexpected(Failure(kind, std::move(detail)));
}

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202211L
template <class T>
using Result = std::expected<T, Failure>;
#else
// libstdc++ 12 (GCC 12, and the MinGW build made with it) has std::expected without the monadic
// operations that C++23 gives it (and_then, transform, or_else came with libstdc++ 13). This is
// std::expected with those three, for as long as the library lacks them; with a library that has
// them, Result is std::expected itself.
template <class T>
class Result : public std::expected<T, Failure> {
    using Base = std::expected<T, Failure>;

  public:
    using Base::Base;
    Result() = default;
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) : Base(std::move(other)) {}

    // Two Results compare as std::expected does; std::expected's own operator would take the
    // second for a value. Only for two Results, so that a Result and a value still compare by
    // std::expected's.
    template <class Other>
    requires std::is_same_v<Other, Result>
    friend bool operator==(const Result& a, const Other& b) {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }

    template <class F>
    auto and_then(F&& f) & {
        return and_then_of(*this, std::forward<F>(f));
    }
    template <class F>
    auto and_then(F&& f) const& {
        return and_then_of(*this, std::forward<F>(f));
    }
    template <class F>
    auto and_then(F&& f) && {
        return and_then_of(std::move(*this), std::forward<F>(f));
    }
    template <class F>
    auto transform(F&& f) & {
        return transform_of(*this, std::forward<F>(f));
    }
    template <class F>
    auto transform(F&& f) const& {
        return transform_of(*this, std::forward<F>(f));
    }
    template <class F>
    auto transform(F&& f) && {
        return transform_of(std::move(*this), std::forward<F>(f));
    }
    template <class F>
    auto or_else(F&& f) & {
        return or_else_of(*this, std::forward<F>(f));
    }
    template <class F>
    auto or_else(F&& f) const& {
        return or_else_of(*this, std::forward<F>(f));
    }
    template <class F>
    auto or_else(F&& f) && {
        return or_else_of(std::move(*this), std::forward<F>(f));
    }

  private:
    // f(value), or f() for a Result<void>, whose Result is what and_then returns.
    template <class Self, class F>
    static auto and_then_of(Self&& self, F&& f) {
        if constexpr (std::is_void_v<T>) {
            using Next = std::remove_cvref_t<std::invoke_result_t<F> >;
            if (self.has_value())
                return std::invoke(std::forward<F>(f));
            return Next(std::unexpect, std::forward<Self>(self).error());
        } else {
            using Value = decltype(*std::forward<Self>(self));
            using Next = std::remove_cvref_t<std::invoke_result_t<F, Value> >;
            if (self.has_value())
                return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
            return Next(std::unexpect, std::forward<Self>(self).error());
        }
    }

    template <class Self, class F>
    static auto transform_of(Self&& self, F&& f) {
        using U = std::remove_cv_t<decltype(call_on_value(std::forward<Self>(self), f))>;
        if (!self.has_value())
            return Result<U>(std::unexpect, std::forward<Self>(self).error());
        if constexpr (std::is_void_v<U>) {
            call_on_value(std::forward<Self>(self), f);
            return Result<U>();
        } else {
            return Result<U>(std::in_place, call_on_value(std::forward<Self>(self), f));
        }
    }

    template <class Self, class F>
    static decltype(auto) call_on_value(Self&& self, F& f) {
        if constexpr (std::is_void_v<T>)
            return std::invoke(f);
        else
            return std::invoke(f, *std::forward<Self>(self));
    }

    template <class Self, class F>
    static Result or_else_of(Self&& self, F&& f) {
        if (!self.has_value())
            return std::invoke(std::forward<F>(f), std::forward<Self>(self).error());
        if constexpr (std::is_void_v<T>)
            return Result();
        else
            return Result(std::in_place, *std::forward<Self>(self));
    }
};
#endif

using Status = Result<void>;

}  // namespace tamzo
