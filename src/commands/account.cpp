// commands/: one file per command group, each with the handlers of its commands; their headers
// hold the values the commands take (their Args). Handlers print their output and return a
// Status; a polite end ("Wallet not found.") is a refusal that the front end prints.
#include "src/commands/account.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "core/secret.hpp"
#include "core/seed.hpp"
#include "src/base/console.hpp"
#include "src/base/output.hpp"
#include "src/commands/account_access.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

namespace {

constexpr size_t kPhraseWords = 12;
constexpr std::string_view kAccountExists =
    "Account already exists. Drop it first to create a new one.";
constexpr std::string_view kAccountMissing = "Account does not exist yet.";
constexpr std::string_view kAlreadyInitialised = "Account is already initialized.";

// The refusal of a command that needs the account file to exist (`wanted`) or not to, when it
// does not or does; nothing when the command may go on. Checked before anything is asked, and
// again under the lock, since another run may have made or dropped the account meanwhile.
Result<std::optional<Refusal>> refusal_unless_account(bool wanted, Result<bool> exists) {
    return std::move(exists).transform([wanted](bool there) -> std::optional<Refusal> {
        if (there == wanted)
            return std::nullopt;
        return Refusal{std::string(wanted ? kAccountMissing : kAccountExists)};
    });
}

// Shows `message`, reads a password with `read`, then leaves one empty line. A failed read ends
// the command at once, after the reader's own line break only.
template <class Read>
auto ask(std::string_view message, Read read) -> decltype(read()) {
    (void)print_line(message);
    auto password = read();
    if (!password)
        return std::unexpected(std::move(password.error()));
    (void)print_line("");
    return password;
}

// A new password and its confirmation; nothing when they differ.
Result<std::optional<Secret>> ask_new_password(std::string_view message,
                                               std::string_view confirm_message) {
    auto password = ask(message, prompt_password);
    if (!password)
        return std::unexpected(std::move(password.error()));
    auto confirmed = ask(confirm_message, prompt_password);
    if (!confirmed)
        return std::unexpected(std::move(confirmed.error()));
    if (!password->same_as(*confirmed))
        return std::nullopt;
    return std::move(*password);
}

constexpr std::string_view kPasswordsDiffer = "Passwords do not match. Try again.";

// Replaces an empty account by `data` with its first wallets; under the lock the account must
// still be empty, since another run may have initialised it while this one asked.
Outcome initialise(AppData data, const TypedPassword& typed, std::string_view done_line) {
    auto changed = change_account(typed, [&](AppData& current) -> Result<bool> {
        if (!current.is_empty())
            return false;
        data.add_wallets(10);
        current = std::move(data);
        return true;
    });
    if (!changed)
        return std::unexpected(std::move(changed.error()));
    if (!*changed)
        return refuse(std::string(kAlreadyInitialised));
    return done_if(print_line(done_line));
}

Outcome set_first_password() {
    auto refused = refusal_unless_account(false, account_exists());
    if (!refused || *refused)
        return refused;
    auto password = ask_new_password("Please, enter desirable password.",
                                     "Good. Now enter the same password again to confirm.");
    if (!password)
        return std::unexpected(std::move(password.error()));
    if (!*password)
        return refuse(std::string(kPasswordsDiffer));
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(std::move(lock.error()));
    refused = refusal_unless_account(false, lock->account_exists());
    if (!refused || *refused)
        return refused;
    if (auto saved = lock->save(AppData::new_empty(), (*password)->view()); !saved)
        return std::unexpected(std::move(saved.error()));
    return done_if(print_line("Password has been set successfully."));
}

Outcome change_password() {
    auto refused = refusal_unless_account(true, account_exists());
    if (!refused || *refused)
        return refused;
    auto current = ask("Please, enter current password.", prompt_account_password);
    if (!current)
        return std::unexpected(std::move(current.error()));
    auto fresh = ask_new_password("Please, enter new password.",
                                  "Good. Now enter new password again to confirm.");
    if (!fresh)
        return std::unexpected(std::move(fresh.error()));
    if (!*fresh)
        return refuse(std::string(kPasswordsDiffer));
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(std::move(lock.error()));
    refused = refusal_unless_account(true, lock->account_exists());
    if (!refused || *refused)
        return refused;
    // The current password is tried only after all three entries, on the account as it is now.
    return done_if(
        lock->read(*current)
            .and_then([&](const AppData& data) { return lock->save(data, (*fresh)->view()); })
            .and_then([] { return print_line("Password has been changed successfully."); }));
}

Outcome new_random_account() {
    auto typed = prompt_account_password();
    if (!typed)
        return std::unexpected(std::move(typed.error()));
    return initialise(AppData::new_random(), *typed,
                      "A new account has been initialized with a random seed.");
}

Outcome new_account_from_phrase() {
    // Checked before the phrase is asked for; initialise checks again under the lock.
    auto account = open_account();
    if (!account)
        return std::unexpected(std::move(account.error()));
    if (!account->data.is_empty())
        return refuse(std::string(kAlreadyInitialised));
    (void)print_line("Enter mnemonic phrase (12 words):");
    auto line = read_input_line();
    if (!line)
        return std::unexpected(std::move(line.error()));
    const PhraseWords words = typed_phrase_words(line->view());
    Result<AppData> data = words.size() == kPhraseWords ? AppData::from_phrase(words.words())
                                                        : fail(FailureKind::InvalidPhrase);
    // The phrase of zero entropy makes a seed that counts as no seed at all: the account would
    // say it was initialised and then refuse every command as empty.
    if (!data || data->is_empty())
        return refuse("Invalid mnemonic phrase.");
    return initialise(std::move(*data), account->typed,
                      "Account has been initialized with mnemonic phrase.");
}

}  // namespace

Outcome manage_password(const PasswordArgs& args) {
    return args.new_ ? set_first_password() : change_password();
}

Outcome create_account(const NewAccountArgs& args) {
    return args.random ? new_random_account() : new_account_from_phrase();
}

Outcome show_phrase() {
    return done_if(read_initialised_account().and_then([](const AppData& data) {
        const Secret phrase = phrase_from_seed_value(data.seed);
        return print_line(phrase.view());
    }));
}

Outcome drop_account() {
    (void)print_line("Are you sure you want to delete all the application data?");
    // The password is the confirmation: without the right one nothing is deleted.
    auto removed = prompt_account_password().and_then(
        [](const TypedPassword& typed) { return remove_account(typed); });
    if (!removed)
        return std::unexpected(std::move(removed.error()));
    if (!*removed)
        return refuse(std::string(kAccountMissing));
    return done_if(print_line("Account has been fully removed."));
}

}  // namespace tamzo
