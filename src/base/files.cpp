// Home-relative data paths and whole-file reads and replacements.
#include "src/base/files.hpp"

#include <memory>

namespace tamzo {

namespace {

// replace_file_atomically's temp files are ".<target>" + kTempMarker + the seam's unique part.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempUniquePart = platform::kTempUniqueLength;

}  // namespace

bool is_replacement_temp_name(std::string_view name) {
    const size_t tail = kTempMarker.size() + kTempUniquePart;
    return name.size() > 1 + tail && name.starts_with('.') &&
           name.substr(name.size() - tail, kTempMarker.size()) == kTempMarker;
}

bool is_replacement_temp_of(std::string_view name, std::string_view target) {
    return is_replacement_temp_name(name) &&
           name.size() == 1 + target.size() + kTempMarker.size() + kTempUniquePart &&
           name.substr(1, target.size()) == target;
}

Result<std::string> expand_user_path(std::string_view path) {
    if (path.size() <= 1 || !path.starts_with("~/"))
        return std::string(path);
    auto home = platform::home_folder();
    if (!home)
        return fail(FailureKind::NoHome);
    return platform::path_join(*home, path.substr(2));
}

Result<std::string> resolve_user_path(std::string_view path) {
    return expand_user_path(path).and_then([](std::string full) -> Result<std::string> {
        const std::string parent = folder_of(full);
        if (auto made = platform::make_folders(parent); !made)
            return std::unexpected(std::move(made.error()));
        return full;
    });
}

Result<bool> file_exists(const std::string& path) {
    return platform::path_exists(path);
}

namespace {

Status read_pieces(platform::InputFile& file, const PieceTake& take) {
    // Large enough that the system calls cost nothing beside the work on the text.
    constexpr size_t kPiece = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    while (true) {
        auto got = file.read(std::span<char>(buffer.get(), kPiece));
        if (!got)
            return std::unexpected(std::move(got.error()));
        if (*got == 0 || !take(std::string_view(buffer.get(), *got)))
            return {};
    }
}

}  // namespace

Status read_in_pieces(const std::string& path, const PieceTake& take) {
    return platform::InputFile::open(path).and_then(
        [&](platform::InputFile&& file) { return read_pieces(file, take); });
}

Result<std::string> read_file(const std::string& path) {
    auto file = platform::InputFile::open(path);
    if (!file)
        return std::unexpected(std::move(file.error()));
    std::string content;
    // Sized once: a file of hundreds of megabytes would otherwise pass through every doubling.
    if (auto size = file->size(); size && *size > 0)
        content.reserve(static_cast<size_t>(*size));
    auto read = read_pieces(*file, [&](std::string_view piece) {
        content += piece;
        return true;
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return content;
}

Status replace_file_atomically(const std::string& path, const ContentWriter& write, unsigned mode,
                               const ContentCheck& verify) {
    // Through a link the target is replaced, beside itself, so that the rename stays within one
    // file system and the link the user made keeps pointing at the new file.
    return final_link_target(path).and_then([&](const std::string& target) {
        const std::string prefix = platform::path_join(
            folder_of(target), "." + platform::file_name_of(target) + std::string(kTempMarker));
        return platform::replace_file(target, prefix, write, mode, verify);
    });
}

Status replace_file_atomically(const std::string& path, std::string_view content, unsigned mode,
                               const ContentCheck& verify) {
    return replace_file_atomically(
        path, [&](const ContentPut& put) { return put(content); }, mode, verify);
}

}  // namespace tamzo
