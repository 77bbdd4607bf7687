#pragma once

// The console table of Google Benchmark, keeping each benchmark's time per iteration so that a
// program can print how two of them compare once the table is done.

#include <benchmark/benchmark.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramlo::bench {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time per iteration, in the benchmark's own unit, of the function named; none when it
    // did not run (filtered out, or it failed).
    std::optional<double> timeOf(const std::string& functionName) const
    {
        const auto found = m_times.find(functionName);
        return found == m_times.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace tramlo::bench
