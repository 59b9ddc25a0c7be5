// A change of the account applied to the file as it stands under the lock, whatever another run
// did to it while this one was asking for the password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/base/files.hpp"
#include "src/store/appdata.hpp"
#include "src/store/appdata_change.hpp"

namespace tamzo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewNode = "http://10.0.0.9:5772";

struct TempHome {
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "tamzo-change-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::setenv("HOME", path.c_str(), 1);
    }
    ~TempHome() { fs::remove_all(path); }
    [[nodiscard]] fs::path account() const { return path / ".tamzo-client" / "appdata.aes"; }
    fs::path path;
};

AppData initialised() {
    AppData data = AppData::new_random();
    data.add_wallets(2);
    return data;
}

Status add_new_node(const TypedPassword& typed) {
    return change_appdata(typed, [](AppData& data) -> Result<std::string> {
        data.add_validator(kNewNode);
        return "";
    });
}

bool lists(const AppData& data, const std::string& node) {
    return std::find(data.validators.begin(), data.validators.end(), node) != data.validators.end();
}

struct Case {
    const char* name;
    const char* typed;                     // the password typed for the change
    std::function<void()> meanwhile;       // what another run does before the lock is taken
    const char* failure;                   // expected failure message, or null for success
    const char* password_after;            // the password that opens the file afterwards, or null
    std::vector<std::string> nodes_after;  // nodes the file must list afterwards
};

TEST(AppDataChange, AppliesToTheFileAsItIsUnderTheLock) {
    const std::string other_node = "http://10.0.0.8:5772";
    const std::vector<Case> cases = {
        {"nothing happened", "pw", [] {}, nullptr, "pw", {kNewNode}},
        {"wrong password", "typo", [] {}, "password", "pw", {}},
        {"another run added a node",
         "pw",
         [&] {
             AppData data = AppData::load("pw").value();
             data.add_validator(other_node);
             ASSERT_TRUE(data.save("pw").has_value());
         },
         nullptr,
         "pw",
         {kNewNode, other_node}},
        {"another run changed the password",
         "pw",
         [] { ASSERT_TRUE(AppData::load("pw").value().save("new").has_value()); },
         kPasswordChangedMessage,
         "new",
         {}},
        {"another run dropped the account",
         "pw",
         [] { ASSERT_EQ(::unlink(expand_user_path(kAppDataPath).value().c_str()), 0); },
         "Account is not created yet.",
         nullptr,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ASSERT_TRUE(initialised().save("pw").has_value());
        TypedPassword typed{WipedString(c.typed), SeenAccount::now()};
        c.meanwhile();
        std::string before = read_file(home.account()).value_or("");

        auto done = add_new_node(typed);

        if (c.failure == nullptr) {
            EXPECT_TRUE(done.has_value()) << done.error().describe();
        } else {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error().message(), c.failure);
            // A failed change writes nothing.
            EXPECT_EQ(read_file(home.account()).value_or(""), before);
        }
        if (c.password_after == nullptr) {
            EXPECT_FALSE(fs::exists(home.account()));
            continue;
        }
        auto after = AppData::load(c.password_after);
        ASSERT_TRUE(after.has_value()) << after.error().describe();
        EXPECT_EQ(after->wallets_seq.size(), 2u);
        for (const auto& node : c.nodes_after)
            EXPECT_TRUE(lists(*after, node)) << node;
        if (c.failure != nullptr) {
            EXPECT_FALSE(lists(*after, kNewNode));
        }
    }
}

TEST(AppDataChange, EmptyAccountIsRefusedAndARefusalWritesNothing) {
    TempHome home;
    ASSERT_TRUE(AppData::new_empty().save("pw").has_value());
    auto saved_unless_refused = [](bool refused) {
        return [refused](AppData& data) -> Result<std::string> {
            data.add_validator(kNewNode);
            if (refused)
                return refuse("This node already exists.");
            return "";
        };
    };
    auto empty = change_appdata(TypedPassword{WipedString("pw"), SeenAccount::now()},
                                saved_unless_refused(false));
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "empty appdata");

    ASSERT_TRUE(initialised().save("pw").has_value());
    struct stat before {};
    ASSERT_EQ(::stat(home.account().c_str(), &before), 0);
    auto refused = change_appdata(TypedPassword{WipedString("pw"), SeenAccount::now()},
                                  saved_unless_refused(true));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_refusal());
    EXPECT_EQ(refused.error().message(), "This node already exists.");
    struct stat after {};
    ASSERT_EQ(::stat(home.account().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a refused change rewrote the file";
    EXPECT_FALSE(lists(AppData::load("pw").value(), kNewNode));
}

}  // namespace
}  // namespace tamzo
