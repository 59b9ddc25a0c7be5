#pragma once

#include <expected>
#include <utility>

#include "src/base/failure.hpp"

// What the store could not do, as a kind that the command puts in its own words. A failure that
// says itself what went wrong (the system's, a reader's, or a change's own) is passed on whole.
namespace tamzo {

enum class StoreProblem {
    Failed,           // failure() tells it
    Busy,             // another run held the data folder's lock for the whole wait
    NoAccount,        // there is no account file to read
    WrongPassword,    // the password does not decrypt the account file to text
    PasswordChanged,  // another run changed the password after it was typed
    EmptyAccount,     // the account has no seed yet
};

class StoreFailure {
  public:
    // Implicit, so that a failure passes through the store as it came.
    StoreFailure(Failure failure) : failure_(std::move(failure)) {}
    StoreFailure(StoreProblem problem) : problem_(problem) {}

    [[nodiscard]] StoreProblem problem() const { return problem_; }
    // What a Failed one says; empty for the other kinds.
    [[nodiscard]] const Failure& failure() const { return failure_; }

  private:
    StoreProblem problem_ = StoreProblem::Failed;
    Failure failure_;
};

template <class T>
using StoreResult = std::expected<T, StoreFailure>;
using StoreStatus = StoreResult<void>;

}  // namespace tamzo
