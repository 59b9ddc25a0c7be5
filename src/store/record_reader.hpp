#pragma once

#include "core/failure.hpp"
#include "src/store/appdata_json.hpp"

// The account record read by the JSON reader's events, for every text the common form's scanner
// gives up on: it reads what a whole tree of the text would hold and names the faults that tree
// would show, without building the tree.
namespace tamzo {

// A fault of the decrypted text, reported without any of that text: with the wrong password or a
// damaged file it may still hold most of the seed or of a private key.
[[nodiscard]] Failure record_failure(std::string_view what);

// Reads the record from the text (the whole text, padding already cut off) into `sink`: all four
// members exactly once (others are ignored), the seed and every key a string that from_hex
// accepts (of a name given twice in the map, the last value counts), the lists arrays of strings.
// Otherwise the failure names the first fault, as the reader would in a tree: a syntax error,
// then a doubled member, the type of the text, a missing member, the map's type, the seed, the
// keys, the address list, the node list. The text must be nested no deeper than kMaxJsonNesting.
[[nodiscard]] Status read_record_exactly(TextPieces& text, RecordSink& sink);

}  // namespace tamzo
