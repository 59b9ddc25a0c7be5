// base/: the plumbing both programs link (library tamzo-base): output lines, the console, and
// files (home paths, whole-file reads, atomic replacement), on the platform seam.
//
// This file: passwords from the console without echo, and lines of standard input.
#include "src/base/console.hpp"

#include <string_view>

#include "core/text.hpp"
#include "src/base/output.hpp"

namespace tamzo {

namespace {

constexpr char kCtrlU = '\x15';

Result<Secret> read_hidden(platform::HiddenConsole& console) {
    auto raw =
        read_secret_line([&](const platform::ByteSink& take) { return console.read_line(take); });
    // The typed line produced no echo, so the reader ends it.
    (void)print_line("");
    console.restore();
    return raw.and_then(finish_hidden_line);
}

}  // namespace

Result<Secret> read_secret_line(const LineRead& read) {
    Secret line;
    // Room for any password typed by hand: the buffer is not moved (and wiped) while it fills.
    line.reserve(256);
    if (auto got = read([&](char byte) { line.push_back(byte); }); !got)
        return std::unexpected(std::move(got.error()));
    return line;
}

Result<Secret> finish_hidden_line(const Secret& raw) {
    if (!is_valid_utf8(raw.view()))
        return fail(FailureKind::NotUtf8);
    if (!raw.view().ends_with('\n'))
        return fail(FailureKind::EndOfInput);
    std::string_view line = raw.view();
    line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // The terminal driver usually applies Ctrl-U (line kill) itself; this covers consoles where
    // it arrives as a character.
    if (size_t kill = line.rfind(kCtrlU); kill != std::string_view::npos)
        line.remove_prefix(kill + 1);
    return Secret(line);
}

Result<Secret> prompt_password() {
    // Echo goes off before the prompt shows, so that nothing typed right after it is echoed.
    platform::HiddenConsole console;
    Status opened = console.open();
    if (auto shown = print_text("Password: "); !shown)
        return std::unexpected(std::move(shown.error()));
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return read_hidden(console);
}

Result<Secret> read_input_line() {
    Secret line;
    if (auto read = platform::read_input_line([&](char byte) { line.push_back(byte); }); !read)
        return std::unexpected(std::move(read.error()));
    if (!is_valid_utf8(line.view()))
        return fail(FailureKind::NotUtf8);
    return line;
}

}  // namespace tamzo
