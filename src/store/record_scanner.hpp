#pragma once

#include "src/store/appdata_json.hpp"

// The common form of the account record's text, read without the JSON reader.
namespace tamzo {

// Reads the text as saves write it: the four members once each, in any order, blanks anywhere
// between tokens, strings without escapes or control characters, and, when `padded`, nothing
// but zero bytes after the record. It only ever accepts: on anything else it gives up with
// false, and the sink then holds a part of the record, to be reset. What it accepts, the JSON
// reader reads to the same record, provided the text is UTF-8 (which it does not check).
[[nodiscard]] bool scan_record(TextPieces& text, RecordSink& sink, bool padded);

}  // namespace tamzo
