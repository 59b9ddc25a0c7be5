// The hidden console read of Windows against a console of the test's own: what a console under
// Wine cannot be made to do (a line ended by a line feed alone, the end of input, Ctrl-C in the
// middle of a read, a character beyond the first plane arriving in halves).
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "src/base/console.hpp"
#include "src/commands/words.hpp"
#include "src/platform/windows/console_device.hpp"

namespace tamzo::platform {
namespace {

constexpr DWORD kUsersMode =
    ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_INSERT_MODE;

// A console that hands over its reads one after the other, a read longer than the caller's room
// in pieces, and keeps its mode.
class FakeConsole final : public ConsoleDevice {
  public:
    explicit FakeConsole(std::vector<std::wstring> reads) : reads_(std::move(reads)) {}

    bool open() override {
        opened = true;
        if (refuse_open) {
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        return true;
    }
    bool get_mode(DWORD& value) override {
        value = mode;
        return true;
    }
    bool set_mode(DWORD value) override {
        if (refuse_mode) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        mode = value;
        return true;
    }
    bool read(wchar_t* into, DWORD room, DWORD& got) override {
        mode_while_reading = mode;
        if (during_read)
            return during_read();
        got = 0;
        if (next_ == reads_.size())
            return true;
        const std::wstring& part = reads_[next_];
        got = static_cast<DWORD>(std::min<size_t>(part.size() - at_, room));
        std::copy_n(part.data() + at_, got, into);
        at_ += got;
        if (at_ == part.size()) {
            ++next_;
            at_ = 0;
        }
        return true;
    }
    void close() override { closed = true; }

    DWORD mode = kUsersMode;
    DWORD mode_while_reading = 0;
    bool opened = false;
    bool closed = false;
    bool refuse_open = false;
    bool refuse_mode = false;
    std::function<bool()> during_read;

  private:
    std::vector<std::wstring> reads_;
    size_t next_ = 0;
    size_t at_ = 0;
};

// The password as the console's read gives it, and how the console was left.
Result<Secret> password_from(FakeConsole& console) {
    HiddenRead read(console);
    if (auto opened = read.open(); !opened)
        return std::unexpected(std::move(opened.error()));
    auto raw = read_secret_line([&](const ByteSink& take) { return read.read_line(take); });
    read.restore();
    return raw.and_then(finish_hidden_line);
}

TEST(WindowsConsole, ReadsTheLineHiddenAndGivesTheModeBack) {
    struct Case {
        std::vector<std::wstring> reads;
        std::string password;
    };
    const std::vector<Case> cases = {
        {{L"abc\r\n"}, "abc"},
        // A console never ends a line so, but a line feed alone is a line's end all the same.
        {{L"abc\n"}, "abc"},
        {{L"p\u00e4ss \u20ac\r\n"}, "p\xc3\xa4ss \xe2\x82\xac"},
        {{L"old\x15new\r\n"}, "new"},
        // A character beyond the first plane, its halves in two reads.
        {{L"a\xD83D", L"\xDE00z\r\n"}, "a\xF0\x9F\x98\x80z"},
        {{L"ab", L"cd", L"\r\n", L"after"}, "abcd"},
        // Longer than any one read.
        {{std::wstring(300, L'\u00e9') + L"\r\n"},
         [] {
             std::string bytes;
             for (int i = 0; i < 300; ++i)
                 bytes += "\xc3\xa9";
             return bytes;
         }()},
        {{L"\r\n"}, ""},
    };
    for (const auto& c : cases) {
        FakeConsole console(c.reads);
        auto password = password_from(console);
        ASSERT_TRUE(password.has_value()) << describe(password.error());
        EXPECT_EQ(password->view(), c.password);
        EXPECT_EQ(console.mode_while_reading, kHiddenMode) << "echo must be off while typing";
        EXPECT_EQ(console.mode, kUsersMode) << "the mode must come back";
        EXPECT_TRUE(console.opened);
        EXPECT_TRUE(console.closed);
    }
}

TEST(WindowsConsole, TheEndOfInputAndBrokenTextFail) {
    struct Case {
        std::vector<std::wstring> reads;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {{}, FailureKind::EndOfInput},
        {{L"abc"}, FailureKind::EndOfInput},
        // Half a character, whose other half never came.
        {{L"a\xD83D\r\n"}, FailureKind::NotUtf8},
        {{L"\xDE00\r\n"}, FailureKind::NotUtf8},
        // A first half, then the end of input: broken text before the missing end, as on Linux.
        {{L"a\xD83D"}, FailureKind::NotUtf8},
        {{L"a\xD83D", L"b\r\n"}, FailureKind::NotUtf8},
    };
    for (const auto& c : cases) {
        FakeConsole console(c.reads);
        auto password = password_from(console);
        ASSERT_FALSE(password.has_value());
        EXPECT_EQ(password.error().kind, c.kind) << describe(password.error());
        EXPECT_EQ(console.mode, kUsersMode);
    }
}

// A console that cannot be opened is never closed; one whose mode cannot be set is closed again.
TEST(WindowsConsole, AConsoleThatCannotBeOpenedOrSetIsTheFailureAndNothingIsRead) {
    struct Case {
        const char* name;
        bool refuse_open;
        bool refuse_mode;
        const char* error;
        bool closed;
    };
    const Case cases[] = {
        {"the console cannot be opened", true, false, "(os error 2)", false},
        {"the mode cannot be set", false, true, "(os error 6)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console({L"abc\r\n"});
        console.refuse_open = c.refuse_open;
        console.refuse_mode = c.refuse_mode;
        bool read = false;
        console.during_read = [&] { return read = true; };
        HiddenRead hidden(console);
        auto opened = hidden.open();
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind, FailureKind::System);
        EXPECT_NE(opened.error().detail.find(c.error), std::string::npos) << opened.error().detail;
        EXPECT_FALSE(read);
        EXPECT_TRUE(console.opened);
        EXPECT_EQ(console.closed, c.closed);
        EXPECT_EQ(console.mode, kUsersMode);
    }
}

// Ctrl-C while the line is being typed: the system calls the control handler on a thread of its
// own, which must give the console its mode back before the system's own handler ends the
// process.
TEST(WindowsConsole, CtrlCInTheMiddleOfAReadGivesTheModeBackFirst) {
    for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
        FakeConsole console({});
        BOOL handled = TRUE;
        DWORD mode_after_event = 0;
        console.during_read = [&] {
            handled = console_event(event);
            mode_after_event = console.mode;
            ::SetLastError(ERROR_OPERATION_ABORTED);
            return false;
        };
        auto password = password_from(console);
        EXPECT_FALSE(handled) << "the system's handler must still end the process";
        EXPECT_EQ(mode_after_event, kUsersMode);
        EXPECT_FALSE(password.has_value());
        EXPECT_EQ(console.mode, kUsersMode);
    }
    // Other events, and an event with no read under way, change nothing.
    EXPECT_FALSE(console_event(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(console_event(CTRL_C_EVENT));
}

TEST(WindowsConsole, Utf16BecomesUtf8UpToTheFirstLineFeed) {
    std::string bytes;
    const ByteSink take = [&](char byte) { bytes += byte; };
    EXPECT_TRUE(hand_over_as_utf8(L"x\u00e9\u20ac\U0001F600\nrest", take));
    EXPECT_EQ(bytes, "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n");
    bytes.clear();
    EXPECT_FALSE(hand_over_as_utf8(L"no end", take));
    EXPECT_EQ(bytes, "no end");
}

}  // namespace
}  // namespace tamzo::platform
