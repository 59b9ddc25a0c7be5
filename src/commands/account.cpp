// commands/: one file per command group, each with the handlers of its commands; their headers
// hold the values the commands take (their Args). Handlers print their output and return a
// Status; a polite end ("Wallet not found.") is a refusal that the front end prints.
#include "src/commands/account.hpp"

#include <string>
#include <vector>

#include "core/seed.hpp"
#include "src/base/console.hpp"
#include "src/base/output.hpp"
#include "src/base/wipe.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

namespace {

constexpr size_t kPhraseWords = 12;
constexpr std::string_view kAccountExists =
    "Account already exists. Drop it first to create a new one.";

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

// Shows `message`, reads a password, then leaves one empty line. A failed read ends the
// command at once, after the reader's own line break only.
Result<WipedString> ask_password(std::string_view message) {
    print_line(message);
    auto password = prompt_password();
    if (!password)
        return std::unexpected(password.error());
    print_line("");
    return WipedString(std::move(*password));
}

// A new password and its confirmation; refused when they differ.
Result<WipedString> ask_new_password(std::string_view message, std::string_view confirm_message) {
    auto password = ask_password(message);
    if (!password)
        return std::unexpected(password.error());
    auto confirmed = ask_password(confirm_message);
    if (!confirmed)
        return std::unexpected(confirmed.error());
    if (password->get() != confirmed->get())
        return refuse("Passwords do not match. Try again.");
    return std::move(*password);
}

void wipe_all(std::vector<std::string>& words) {
    for (auto& word : words)
        wipe(word);
}

// Replaces an empty account by `data` with its first wallets; under the lock the account must
// still be empty, since another run may have initialised it while this one asked.
Status initialise(AppData data, const TypedPassword& typed, std::string_view done) {
    return change_any_appdata(typed, [&](AppData& current) -> Result<std::string> {
        if (!current.is_empty())
            return refuse("Account is already initialized.");
        data.add_wallets(10);
        current = std::move(data);
        return std::string(done);
    });
}

Status set_first_password() {
    if (auto absent = require_account(false, account_exists()); !absent)
        return absent;
    auto password = ask_new_password("Please, enter desirable password.",
                                     "Good. Now enter the same password again to confirm.");
    if (!password)
        return std::unexpected(password.error());
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    if (auto absent = require_account(false, lock->account_exists()); !absent)
        return absent;
    if (auto saved = AppData::new_empty().save(password->get()); !saved)
        return saved;
    print_line("Password has been set successfully.");
    return {};
}

Status change_password() {
    if (auto present = require_account(true, account_exists()); !present)
        return present;
    SeenAccount seen = SeenAccount::now();
    auto current = ask_password("Please, enter current password.");
    if (!current)
        return std::unexpected(current.error());
    auto fresh = ask_new_password("Please, enter new password.",
                                  "Good. Now enter new password again to confirm.");
    if (!fresh)
        return std::unexpected(fresh.error());
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    if (auto present = require_account(true, lock->account_exists()); !present)
        return present;
    // The current password is tried only after all three entries, on the account as it is now.
    auto data = lock->load(current->get(), seen);
    if (!data)
        return std::unexpected(data.error());
    if (auto saved = data->save(fresh->get()); !saved)
        return saved;
    print_line("Password has been changed successfully.");
    return {};
}

Status new_random_account() {
    auto typed = prompt_password_for_change();
    if (!typed)
        return std::unexpected(typed.error());
    return initialise(AppData::new_random(), *typed,
                      "A new account has been initialized with a random seed.");
}

Status new_account_from_phrase() {
    // Checked before the phrase is asked for; initialise checks again under the lock.
    auto account = prompt_and_read_account();
    if (!account)
        return std::unexpected(account.error());
    if (!account->data.is_empty())
        return refuse("Account is already initialized.");
    print_line("Enter mnemonic phrase (12 words):");
    auto line = read_input_line();
    if (!line)
        return std::unexpected(line.error());
    WipedString held(std::move(*line));
    std::vector<std::string> words = typed_phrase_words(held.get());
    Result<AppData> data = words.size() == kPhraseWords
                               ? AppData::from_phrase(words)
                               : std::unexpected(Failure::other("not 12 words"));
    wipe_all(words);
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
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    WipedString phrase(phrase_from_seed_value(loaded->seed));
    return print_line(phrase.get());
}

Status drop_account() {
    print_line("Are you sure you want to delete all the application data?");
    // The password is the confirmation: without the right one nothing is deleted.
    auto typed = prompt_password_for_change();
    if (!typed)
        return std::unexpected(typed.error());
    if (auto removed = remove_account(*typed); !removed)
        return removed;
    print_line("Account has been fully removed.");
    return {};
}

}  // namespace tamzo
