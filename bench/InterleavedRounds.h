#pragma once

// Runs several cases in rounds, each case once per round in turn (A B C, A B C, …), so that a
// change in a shared machine's load falls on all of them alike; then prints each case's time and
// the ratios of pairs taken round by round: medians with their ranges. Never pass/fail.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tramlo::bench {

class InterleavedRounds
{
public:
    // One case: `once` does its work one time and says whether it went right.
    void add(std::string name, std::function<bool()> once)
    {
        m_cases.push_back({std::move(name), std::move(once), 1, {}});
    }

    // Calibrates each case to about `secondsPerCase` a round, then runs `rounds` rounds; the
    // first case of each round moves on by one, so none always runs first. False when a case
    // failed (it says so on standard error).
    bool run(int rounds, double secondsPerCase)
    {
        for (Case& each : m_cases) {
            const double once = timeOf(each, 1);
            if (once < 0) {
                return false;
            }
            each.repeat = std::max(1, int(secondsPerCase / std::max(once, 1e-6)));
        }
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < m_cases.size(); ++i) {
                Case& each = m_cases[(i + std::size_t(round)) % m_cases.size()];
                const double seconds = timeOf(each, each.repeat);
                if (seconds < 0) {
                    return false;
                }
                each.milliseconds.push_back(seconds * 1000 / each.repeat);
            }
        }
        return true;
    }

    // The case's time per run, in milliseconds, round by round.
    const std::vector<double>& milliseconds(const std::string& name) const
    {
        return find(name).milliseconds;
    }

    void printTimes() const
    {
        for (const Case& each : m_cases) {
            const Spread spread = spreadOf(each.milliseconds);
            std::printf("%-28s %9.2f ms  (%.2f-%.2f, %zu rounds of %d)\n",
                        each.name.c_str(),
                        spread.median,
                        spread.low,
                        spread.high,
                        each.milliseconds.size(),
                        each.repeat);
        }
    }

    // numerator time / denominator time, round by round, times `scale` (a ratio of sizes,
    // say, to compare throughputs); its median and range.
    void printRatio(const std::string& label,
                    const std::string& numerator,
                    const std::string& denominator,
                    double scale = 1.0) const
    {
        const std::vector<double>& top = milliseconds(numerator);
        const std::vector<double>& bottom = milliseconds(denominator);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < top.size() && i < bottom.size(); ++i) {
            ratios.push_back(top[i] / bottom[i] * scale);
        }
        const Spread spread = spreadOf(ratios);
        std::printf(
            "%s: %.2f (range %.2f-%.2f)\n", label.c_str(), spread.median, spread.low, spread.high);
    }

    struct Spread
    {
        double median = 0;
        double low = 0;
        double high = 0;
    };

    static Spread spreadOf(std::vector<double> values)
    {
        if (values.empty()) {
            return {};
        }
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return {median, values.front(), values.back()};
    }

private:
    struct Case
    {
        std::string name;
        std::function<bool()> once;
        int repeat = 1;
        std::vector<double> milliseconds;
    };

    const Case& find(const std::string& name) const
    {
        static const Case none;
        for (const Case& each : m_cases) {
            if (each.name == name) {
                return each;
            }
        }
        return none;
    }

    // Seconds for `repeat` runs, or -1 when one failed.
    static double timeOf(Case& each, int repeat)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i) {
            if (!each.once()) {
                std::fprintf(stderr, "%s failed\n", each.name.c_str());
                return -1;
            }
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::vector<Case> m_cases;
};

} // namespace tramlo::bench
