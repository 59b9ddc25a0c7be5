// commands/: one file per command group, each with the handlers of its commands; their headers
// hold the values the commands take (their Args). Handlers print their output and return a
// Status; a polite end ("Wallet not found.") is a refusal that the front end prints.
#include "src/commands/account.hpp"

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

// Refuses the command unless the account file exists (`wanted`) or does not. Checked before
// anything is asked, and again under the lock, since another run may have made or dropped the
// account meanwhile.
Status require_account(bool wanted, const Result<bool>& exists) {
    if (!exists)
        return std::unexpected(exists.error());
    if (*exists != wanted)
        return refuse(std::string(wanted ? kAccountMissing : kAccountExists));
    return {};
}

// Shows `message`, reads a password with `read`, then leaves one empty line. A failed read ends
// the command at once, after the reader's own line break only.
template <class Read>
auto ask(std::string_view message, Read read) -> decltype(read()) {
    print_line(message);
    auto password = read();
    if (!password)
        return std::unexpected(password.error());
    print_line("");
    return password;
}

// A new password and its confirmation; refused when they differ.
Result<Secret> ask_new_password(std::string_view message, std::string_view confirm_message) {
    auto password = ask(message, prompt_password);
    if (!password)
        return std::unexpected(password.error());
    auto confirmed = ask(confirm_message, prompt_password);
    if (!confirmed)
        return std::unexpected(confirmed.error());
    if (!password->same_as(*confirmed))
        return refuse("Passwords do not match. Try again.");
    return password;
}

// Replaces an empty account by `data` with its first wallets; under the lock the account must
// still be empty, since another run may have initialised it while this one asked.
Status initialise(AppData data, const TypedPassword& typed, std::string_view done) {
    auto changed = in_words(change_account(typed, [&](AppData& current) -> Status {
        if (!current.is_empty())
            return refuse(std::string(kAlreadyInitialised));
        data.add_wallets(10);
        current = std::move(data);
        return {};
    }));
    if (!changed)
        return changed;
    return print_line(done);
}

Status set_first_password() {
    if (auto absent = require_account(false, account_exists()); !absent)
        return absent;
    auto password = ask_new_password("Please, enter desirable password.",
                                     "Good. Now enter the same password again to confirm.");
    if (!password)
        return std::unexpected(password.error());
    auto lock = in_words(AccountLock::acquire());
    if (!lock)
        return std::unexpected(lock.error());
    if (auto absent = require_account(false, lock->account_exists()); !absent)
        return absent;
    if (auto saved = in_words(lock->save(AppData::new_empty(), password->view())); !saved)
        return saved;
    return print_line("Password has been set successfully.");
}

Status change_password() {
    if (auto present = require_account(true, account_exists()); !present)
        return present;
    auto current = ask("Please, enter current password.", prompt_account_password);
    if (!current)
        return std::unexpected(current.error());
    auto fresh = ask_new_password("Please, enter new password.",
                                  "Good. Now enter new password again to confirm.");
    if (!fresh)
        return std::unexpected(fresh.error());
    auto lock = in_words(AccountLock::acquire());
    if (!lock)
        return std::unexpected(lock.error());
    if (auto present = require_account(true, lock->account_exists()); !present)
        return present;
    // The current password is tried only after all three entries, on the account as it is now.
    auto data = in_words(lock->read(*current));
    if (!data)
        return std::unexpected(data.error());
    if (auto saved = in_words(lock->save(*data, fresh->view())); !saved)
        return saved;
    return print_line("Password has been changed successfully.");
}

Status new_random_account() {
    auto typed = prompt_account_password();
    if (!typed)
        return std::unexpected(typed.error());
    return initialise(AppData::new_random(), *typed,
                      "A new account has been initialized with a random seed.");
}

Status new_account_from_phrase() {
    // Checked before the phrase is asked for; initialise checks again under the lock.
    auto account = open_account();
    if (!account)
        return std::unexpected(account.error());
    if (!account->data.is_empty())
        return refuse(std::string(kAlreadyInitialised));
    print_line("Enter mnemonic phrase (12 words):");
    auto line = read_input_line();
    if (!line)
        return std::unexpected(line.error());
    const PhraseWords words = typed_phrase_words(line->view());
    Result<AppData> data = words.size() == kPhraseWords
                               ? AppData::from_phrase(words.words())
                               : std::unexpected(Failure::other("not 12 words"));
    // The phrase of zero entropy makes a seed that counts as no seed at all: the account would
    // say it was initialised and then refuse every command as empty.
    if (!data || data->is_empty())
        return refuse("Invalid mnemonic phrase.");
    return initialise(std::move(*data), account->typed,
                      "Account has been initialized with mnemonic phrase.");
}

}  // namespace

Status manage_password(const PasswordArgs& args) {
    return args.new_ ? set_first_password() : change_password();
}

Status create_account(const NewAccountArgs& args) {
    return args.random ? new_random_account() : new_account_from_phrase();
}

Status show_phrase() {
    auto loaded = read_initialised_account();
    if (!loaded)
        return std::unexpected(loaded.error());
    const Secret phrase = phrase_from_seed_value(loaded->seed);
    return print_line(phrase.view());
}

Status drop_account() {
    print_line("Are you sure you want to delete all the application data?");
    // The password is the confirmation: without the right one nothing is deleted.
    auto typed = prompt_account_password();
    if (!typed)
        return std::unexpected(typed.error());
    auto removed = in_words(remove_account(*typed));
    if (!removed)
        return std::unexpected(removed.error());
    if (!*removed)
        return refuse(std::string(kAccountMissing));
    return print_line("Account has been fully removed.");
}

}  // namespace tamzo
