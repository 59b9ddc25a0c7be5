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

// Hands the new content of a file to `put`, in pieces of any size.
using ContentPut = std::function<Status(std::string_view piece)>;
using ContentWriter = std::function<Status(const ContentPut& put)>;
using ContentCheck = std::function<Status(const std::string& temp_path)>;

// Replaces `path` with what `write` puts atomically: a temp file beside the file, fsync, rename
// over the old file, fsync of the folder. When `path` is a symbolic link, the file replaced is
// the link's final target and the link stays. The new file keeps the old one's mode, and its
// owner and group when this process may give them; a file made new gets `mode`. `verify`, if
// given, is run on the temp file's path before the rename and can veto it.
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

// The folder that holds `path` ("." for a bare file name).
[[nodiscard]] std::string folder_of(const std::string& path);

// The file that `path` names once every symbolic link on its end is followed: `path` itself when
// it is no link. A link to nothing gives the path it points to, where a write creates the file.
[[nodiscard]] Result<std::string> final_link_target(const std::string& path);

// Whether something exists at `path`; a failure when the system cannot tell.
[[nodiscard]] Result<bool> file_exists(const std::string& path);

// Reads a whole file; the failure carries the system's error text.
[[nodiscard]] Result<std::string> read_file(const std::string& path);
// Reads a file a piece at a time, for files too large to hold whole: hands each piece to `take`
// until the end, or until `take` returns false.
using PieceTake = std::function<bool(std::string_view piece)>;
[[nodiscard]] Status read_in_pieces(const std::string& path, const PieceTake& take);
// The same for a file open for reading, from where its offset stands to its end.
[[nodiscard]] Result<std::string> read_whole_file(int fd);

}  // namespace tamzo
