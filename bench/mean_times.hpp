#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console table as usual, and each benchmark's mean wall-clock and CPU time per iteration,
// by function name, for a summary printed after the run.
class MeanTimesReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto n = static_cast<double>(run.iterations);
            wall_seconds[run.run_name.function_name] = run.real_accumulated_time / n;
            cpu_seconds[run.run_name.function_name] = run.cpu_accumulated_time / n;
        }
    }
    std::map<std::string, double> wall_seconds;
    std::map<std::string, double> cpu_seconds;
};
