#!/usr/bin/env python3
"""Median times and ratios from a Google Benchmark JSON file, for a loaded machine.

On a shared machine one run's times wander; run the benchmark with repetitions interleaved at
random, then read the medians (and minima) side by side:

    build/release/bench/bench_parse --benchmark_repetitions=7 \\
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.3 \\
        --benchmark_out=/tmp/parse.json --benchmark_out_format=json
    bench/median-ratios.py /tmp/parse.json wholeParse/RSS:bareSAXPass/RSS ...

Each NUMERATOR:DENOMINATOR pair prints numerator time / denominator time (names are matched as
prefixes of the run names, so "/real_time" suffixes need not be written).
"""

import json
import statistics
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    runs = {}
    for bench in json.load(open(sys.argv[1]))["benchmarks"]:
        if bench.get("run_type") == "iteration" and not bench.get("error_occurred"):
            runs.setdefault(bench["run_name"], []).append(bench["real_time"])
    for name, times in sorted(runs.items()):
        print(f"{name:34s} median {statistics.median(times):8.2f}  min {min(times):8.2f}")

    def find(prefix):
        for name, times in runs.items():
            if name.startswith(prefix):
                return statistics.median(times), min(times)
        sys.exit(f"no run named {prefix}")

    for pair in sys.argv[2:]:
        top, bottom = (find(part) for part in pair.split(":"))
        print(f"{pair}: {top[0] / bottom[0]:.2f} (medians), {top[1] / bottom[1]:.2f} (minima)")


if __name__ == "__main__":
    main()
