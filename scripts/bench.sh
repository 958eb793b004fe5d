#!/usr/bin/env bash
# Builds caskro for release with the benchmarks, runs them all and prints one
# table: each figure beside a baseline measured in the same run (medians of
# alternating pairs), their ratio, the bound it must keep and PASS or FAIL.
# The exit status is 1 when a figure breaks its bound. The figures: screens
# over a socket, telnet and a pty; UserDocs.TXT through the instructions
# screen; over a socket pair of 32 KiB buffers with the reader pinned to a
# CPU of its own, the screen's and the instructions' time and the screen's
# CPU (the child's, less that of an empty screen), with, unbounded, the
# child's CPU from the screen's first byte to its last and the same figures
# of paced_floor (the door's way of sending in a plain program); write calls
# per KiB;
# start-up with 32,767 and 1,000,000 records;
# 1000 doors idle for a minute; key echo; a screen in UTF-8 (--charset utf8)
# beside iconv. A few minutes in all.
#   scripts/bench.sh [door_bench options: --reps N --keys N --idle-seconds N --idle-doors N FIGURE...]
#   CASKRO_BENCH_DIR=DIR scripts/bench.sh      (default build dir: build-bench/)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${CASKRO_BENCH_DIR:-$root/build-bench}"

# The benchmarks' own needs: Google Benchmark and strace (which counts writes).
scripts/install-deps.sh libbenchmark-dev strace

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCASKRO_BENCH=ON -DCASKRO_TESTS=OFF >/dev/null
ninja -C "$build" door_bench door_paths_bench

rows="$(mktemp "${TMPDIR:-/tmp}/caskro-bench-rows.XXXXXX")"
paths="$(mktemp "${TMPDIR:-/tmp}/caskro-bench-paths.XXXXXX")"
trap 'rm -f "$rows" "$paths"' EXIT

echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), Linux $(uname -r)," \
     "clock source $(cat /sys/devices/system/clocksource/clocksource0/current_clocksource 2>/dev/null || echo unknown)"
echo
status=0
"$build/bench/door_bench" --tsv "$rows" "$@" || status=$?
echo
echo "door_paths_bench (where a screen's time goes, in process) ..."
"$build/bench/door_paths_bench" --tsv "$paths" --benchmark_min_time=0.2 >/dev/null 2>&1
cat "$paths" >>"$rows"

echo
awk -F'\t' '
  { for (c = 1; c <= NF; ++c) { cell[NR, c] = $c; if (length($c) > width[c]) width[c] = length($c) } }
  END {
    split("Figure|Baseline|Door|Ratio|Bound|Result", head, "|")
    for (c = 1; c <= 6; ++c) if (length(head[c]) > width[c]) width[c] = length(head[c])
    line = "|"; rule = "|"
    for (c = 1; c <= 6; ++c) {
      line = line sprintf(" %-" width[c] "s |", head[c])
      dashes = sprintf("%" width[c] "s", ""); gsub(/ /, "-", dashes)
      rule = rule " " dashes " |"
    }
    print line; print rule
    for (r = 1; r <= NR; ++r) {
      line = "|"
      for (c = 1; c <= 6; ++c) line = line sprintf(" %-" width[c] "s |", cell[r, c])
      print line
    }
  }' "$rows"
exit "$status"
