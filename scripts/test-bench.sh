#!/usr/bin/env bash
# Smoke run of the benchmarks: builds the bench preset and runs each once,
# small. Only a crash or a failing exit fails this step; how fast anything
# runs is for the benchmarks to report, not to test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"

build/bench/bench/engine_bench --keys=20000 --benchmark_min_time=0.01
python3 bench/run_bench.py --sets typical --runs 1 --data-dir build/bench/bench-data
python3 bench/run_bench.py --shapes repeated --runs 1 --data-dir build/bench/bench-data
