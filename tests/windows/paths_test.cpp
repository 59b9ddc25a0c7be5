// Paths in the Windows form: the folder of a file, its name, a name joined to a folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/files.hpp"

namespace tamzo::platform {
namespace {

TEST(WindowsPaths, FoldersNamesAndJoins) {
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"C:\\Users\\\xc3\xa9t\xc3\xa9\\.tamzo-client\\appdata.aes",
         "C:\\Users\\\xc3\xa9t\xc3\xa9\\.tamzo-client", "appdata.aes"},
        {"C:\\appdata.aes", "C:\\", "appdata.aes"},
        {"\\appdata.aes", "\\", "appdata.aes"},
        {"Z:/tmp/home/.tamzo-client/coins.cache", "Z:/tmp/home/.tamzo-client", "coins.cache"},
        {"coins.cache", ".", "coins.cache"},
        {"C:coins.cache", "C:", "coins.cache"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
        EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
    }
    EXPECT_EQ(path_join("C:\\Users\\u", ".tamzo-client/appdata.aes"),
              "C:\\Users\\u\\.tamzo-client\\appdata.aes");
    EXPECT_EQ(path_join("C:\\Users\\u\\", ".tamzo-client/coins.cache"),
              "C:\\Users\\u\\.tamzo-client\\coins.cache");
    // A temp file of "C:coins.cache" lies beside it, in the drive's current folder.
    EXPECT_EQ(path_join(folder_of("C:coins.cache"), "." + file_name_of("C:coins.cache")),
              "C:.coins.cache");
}

}  // namespace
}  // namespace tamzo::platform
