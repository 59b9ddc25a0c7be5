/*
 * Builds the full line first, then writes and flushes it under one process-wide lock.
 */
#include "src/output.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace tamzo {

void print_line(std::string_view line) {
    static std::mutex stdout_lock;
    std::string whole(line);
    whole += '\n';
    std::lock_guard guard(stdout_lock);
    std::cout << whole << std::flush;
}

}  // namespace tamzo
