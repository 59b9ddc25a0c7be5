#pragma once

#include "src/store/appdata.hpp"

// Account records compared as wholes, for the round trips of the tests and fuzz targets; the
// program compares what it writes by digest (src/store/appdata_file.hpp).
namespace tamzo {

// Same seed, wallets (map and order) and node list.
[[nodiscard]] bool same_record(const AppData& a, const AppData& b);

}  // namespace tamzo
