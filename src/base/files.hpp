#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "src/base/failure.hpp"

// Paths under the user's home, and whole-file reads and atomic replacements.
namespace tamzo {

// "~/x/y" becomes $HOME/x/y (else the password database's home); any other text is used as it
// is. The path's parent folder exists afterwards (created with mode 0700 when missing).
[[nodiscard]] Result<std::string> resolve_user_path(std::string_view path);
// The same full path, without creating anything.
[[nodiscard]] Result<std::string> expand_user_path(std::string_view path);

// Replaces `path` with `content` atomically: a temp file in the same folder, fsync, rename over
// the old file, fsync of the folder. `verify`, if given, is run on the temp file's path before
// the rename and can veto it. `mode` applies to a newly written file.
[[nodiscard]] Status replace_file_atomically(
    const std::string& path, std::string_view content, unsigned mode,
    const std::function<Status(const std::string& temp_path)>& verify = {});

// Whether `name` is that of a temp file replace_file_atomically makes (".<target>.tmp-XXXXXX"):
// one found while no writer can be at work was left behind by a writer that was killed.
[[nodiscard]] bool is_replacement_temp_name(std::string_view name);

// Whether something exists at `path`; a failure when the system cannot tell.
[[nodiscard]] Result<bool> file_exists(const std::string& path);

// Reads a whole file; the failure carries the system's error text.
[[nodiscard]] Result<std::string> read_file(const std::string& path);

}  // namespace tamzo
