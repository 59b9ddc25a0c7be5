#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "src/platform/files.hpp"

// Paths under the user's home, and whole-file reads and atomic replacements, on the seam's file
// system.
namespace tamzo {

using platform::ContentCheck;
using platform::ContentPut;
using platform::ContentWriter;
using platform::final_link_target;
using platform::folder_of;

// "~/x/y" becomes the home folder's x/y (NoHome when there is none); any other text is used as it
// is. The path's parent folder exists afterwards (created private to the user when missing).
[[nodiscard]] Result<std::string> resolve_user_path(std::string_view path);
// The same full path, without creating anything.
[[nodiscard]] Result<std::string> expand_user_path(std::string_view path);

// Replaces `path` with what `write` puts atomically (platform::replace_file): a temp file beside
// the file, written through, renamed over the old file. When `path` is a symbolic link, the file
// replaced is the link's final target and the link stays. `verify`, if given, is run on the temp
// file's path before the rename and can veto it.
[[nodiscard]] Status replace_file_atomically(const std::string& path, const ContentWriter& write,
                                             unsigned mode, const ContentCheck& verify = {});
// The same with the whole content at hand.
[[nodiscard]] Status replace_file_atomically(const std::string& path, std::string_view content,
                                             unsigned mode, const ContentCheck& verify = {});

// Whether `name` is that of a temp file replace_file_atomically makes (".<target>.tmp-XXXXXX"):
// one found while no writer can be at work was left behind by a writer that was killed.
[[nodiscard]] bool is_replacement_temp_name(std::string_view name);
// The same, for the temp files of the file named `target` alone.
[[nodiscard]] bool is_replacement_temp_of(std::string_view name, std::string_view target);

// Whether something exists at `path`; a failure when the system cannot tell.
[[nodiscard]] Result<bool> file_exists(const std::string& path);

// Reads a whole file.
[[nodiscard]] Result<std::string> read_file(const std::string& path);
// Reads a file a piece at a time, for files too large to hold whole: hands each piece to `take`
// until the end, or until `take` returns false.
using PieceTake = std::function<bool(std::string_view piece)>;
[[nodiscard]] Status read_in_pieces(const std::string& path, const PieceTake& take);

}  // namespace tamzo
