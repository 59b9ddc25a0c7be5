#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Starts Google Benchmark with its cases in random interleaving, which spreads the load of other
// processes evenly over the cases compared. False when the command line holds an argument that
// Google Benchmark does not know (it has said so).
inline bool initialize_interleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}
