#include "src/commands/account.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/seed.hpp"
#include "core/text.hpp"
#include "src/base/console.hpp"
#include "src/base/files.hpp"
#include "src/base/output.hpp"
#include "src/base/wipe.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {

namespace {

constexpr size_t kPhraseWords = 12;
constexpr std::string_view kAccountExists =
    "Account already exists. Drop it first to create a new one.";
constexpr std::string_view kAccountMissing = "Account does not exist yet.";

// Resolving the path creates the data folder on the way, even when the answer is no.
Result<bool> account_exists() {
    auto path = resolve_user_path(kAppDataPath);
    if (!path)
        return std::unexpected(path.error());
    return file_exists(*path);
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

// A new password and its confirmation; nothing, once the refusal is printed, when they differ.
Result<std::optional<WipedString>> ask_new_password(std::string_view message,
                                                    std::string_view confirm_message) {
    auto password = ask_password(message);
    if (!password)
        return std::unexpected(password.error());
    auto confirmed = ask_password(confirm_message);
    if (!confirmed)
        return std::unexpected(confirmed.error());
    if (password->get() != confirmed->get()) {
        print_line("Passwords do not match. Try again.");
        return std::optional<WipedString>{};
    }
    return std::optional<WipedString>{std::move(*password)};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The line in lower case, cut at runs of white space. Only ASCII letters and the Kelvin sign
// (whose lower case is 'k') can lower-case into a listed word; every other character leaves the
// word outside the list whatever its case, so it is kept as it is. The line is valid UTF-8.
std::vector<std::string> phrase_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    };
    while (!line.empty()) {
        auto cp = first_code_point(line);
        if (!cp)
            break;
        if (is_white_space(cp->value)) {
            flush();
        } else if (cp->value >= 'A' && cp->value <= 'Z') {
            word += static_cast<char>(cp->value - 'A' + 'a');
        } else if (cp->value == 0x212A) {
            word += 'k';
        } else {
            word += line.substr(0, cp->length);
        }
        line.remove_prefix(cp->length);
    }
    flush();
    return words;
}

void wipe_all(std::vector<std::string>& words) {
    for (auto& word : words)
        wipe(word);
}

// Replaces an empty account by `data` with its first wallets; under the lock the account must
// still be empty, since another run may have initialised it while this one asked.
Status initialise(AppData data, const TypedPassword& typed, std::string_view done) {
    return change_any_appdata(typed, [&](AppData& current) -> Result<Change> {
        if (!current.is_empty())
            return Change::unsaved("Account is already initialized.");
        data.add_wallets(10);
        current = std::move(data);
        return Change::saved(done);
    });
}

}  // namespace

Status set_first_password() {
    auto exists = account_exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (*exists) {
        print_line(kAccountExists);
        return {};
    }
    auto password = ask_new_password("Please, enter desirable password.",
                                     "Good. Now enter the same password again to confirm.");
    if (!password)
        return std::unexpected(password.error());
    if (!*password)
        return {};
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    // Another run may have made the account while this one asked.
    exists = lock->account_exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (*exists) {
        print_line(kAccountExists);
        return {};
    }
    if (auto saved = AppData::new_empty().save((*password)->get()); !saved)
        return saved;
    print_line("Password has been set successfully.");
    return {};
}

Status change_password() {
    auto exists = account_exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists) {
        print_line(kAccountMissing);
        return {};
    }
    SeenAccount seen = SeenAccount::now();
    auto current = ask_password("Please, enter current password.");
    if (!current)
        return std::unexpected(current.error());
    auto fresh = ask_new_password("Please, enter new password.",
                                  "Good. Now enter new password again to confirm.");
    if (!fresh)
        return std::unexpected(fresh.error());
    if (!*fresh)
        return {};
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    // Another run may have dropped the account while this one asked.
    exists = lock->account_exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists) {
        print_line(kAccountMissing);
        return {};
    }
    // The current password is tried only after all three entries, on the account as it is now.
    auto data = lock->load(current->get(), seen);
    if (!data)
        return std::unexpected(data.error());
    if (auto saved = data->save((*fresh)->get()); !saved)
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
    auto typed = prompt_password_for_change();
    if (!typed)
        return std::unexpected(typed.error());
    // Checked before the phrase is asked for; initialise checks again under the lock.
    auto loaded = read_account_unlocked(*typed);
    if (!loaded)
        return std::unexpected(loaded.error());
    if (!loaded->is_empty()) {
        print_line("Account is already initialized.");
        return {};
    }
    print_line("Enter mnemonic phrase (12 words):");
    auto line = read_input_line();
    if (!line)
        return std::unexpected(line.error());
    WipedString held(std::move(*line));
    std::vector<std::string> words = phrase_words(held.get());
    Result<AppData> data = words.size() == kPhraseWords
                               ? AppData::from_phrase(words)
                               : std::unexpected(Failure::other("not 12 words"));
    wipe_all(words);
    // The phrase of zero entropy makes a seed that counts as no seed at all: the account would
    // say it was initialised and then refuse every command as empty.
    if (!data || data->is_empty()) {
        print_line("Invalid mnemonic phrase.");
        return {};
    }
    return initialise(std::move(*data), *typed,
                      "Account has been initialized with mnemonic phrase.");
}

Status show_phrase() {
    auto loaded = load_initialised_with_prompt();
    if (!loaded)
        return std::unexpected(loaded.error());
    WipedString phrase(phrase_from_seed_value(loaded->data.seed));
    print_line(phrase.get());
    return {};
}

Status drop_account() {
    print_line("Are you sure you want to delete all the application data?");
    // The password is the confirmation: without the right one nothing is deleted.
    auto typed = prompt_password_for_change();
    if (!typed)
        return std::unexpected(typed.error());
    // Deleted under the lock, so that no run that read the account before can write it back.
    auto lock = AccountLock::acquire();
    if (!lock)
        return std::unexpected(lock.error());
    auto loaded = lock->load(typed->password.get(), typed->seen);
    if (!loaded)
        return std::unexpected(loaded.error());
    auto exists = lock->account_exists();
    if (!exists)
        return std::unexpected(exists.error());
    if (!*exists) {
        print_line(kAccountMissing);
        return {};
    }
    if (::unlink(lock->path().c_str()) != 0)
        return std::unexpected(Failure::from_errno(errno));
    print_line("Account has been fully removed.");
    return {};
}

}  // namespace tamzo
