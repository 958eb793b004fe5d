#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a bounded time,
# starting from its seeds in fuzz/corpus/<target>, which stay as committed:
# what a run adds goes to build-fuzz/corpus/<target>. A crash's input is kept
# in build-fuzz/crashes/<target>/ and its log in build-fuzz/logs/<target>.log.
# Prints one line per target and exits non-zero when any target crashed or
# failed a check.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default 30 seconds, every target
#   scripts/fuzz.sh --runs N [TARGET...]     N inputs each, from the seeds alone
#   FUZZ_JOBS=N scripts/fuzz.sh ...          run N targets at once
#
# With --runs, as scripts/test.sh runs it, what a run adds to the corpus is
# dropped, so each run starts from the committed seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [SECONDS | --runs N] [TARGET...]" >&2
  exit 2
}
seconds=30
runs=
if [[ ${1:-} == --runs ]]; then
  (($# >= 2)) || usage
  runs=$2
  shift 2
  [[ $runs =~ ^[0-9]+$ ]] || usage
elif (($#)); then
  seconds=$1
  shift
  [[ $seconds =~ ^[0-9]+$ ]] || usage
fi
all_targets=(drop_file config text_lines parse_integer real48 key_stream telnet_keys terminal_keys user_file)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
jobs=${FUZZ_JOBS:-1}

# Extra libFuzzer flags: text files long enough to cross the reader's 16 KB
# buffer, user files of several records.
declare -A extra_flags=(
  [text_lines]="-max_len=40000"
  [user_file]="-max_len=8192"
  [key_stream]="-max_len=2048"
)

scripts/install-deps.sh clang libclang-rt-dev

build=build-fuzz
mkdir -p "$build"
if ! { CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASKRO_FUZZ=ON \
         -DCASKRO_TESTS=OFF && ninja -C "$build" $(printf '%s_fuzz ' "${targets[@]}"); } > "$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its summary line goes to $build/logs/<target>.summary.
run_target() {
  local name=$1
  local work=$build/corpus/$name crashes=$build/crashes/$name log=$build/logs/$name.log
  local bound=(-max_total_time="$seconds")
  if [[ -n $runs ]]; then
    work=$build/runs-corpus/$name
    rm -rf "$work"
    bound=(-runs="$runs")
  fi
  mkdir -p "$work" "$crashes" "$build/logs"
  rm -f "$build/logs/$name.summary"
  local status=0
  # shellcheck disable=SC2086
  "$build/fuzz/${name}_fuzz" "${bound[@]}" -print_final_stats=1 -artifact_prefix="$crashes/" \
    ${extra_flags[$name]:-} "$work" "fuzz/corpus/$name" > "$log" 2>&1 || status=$?
  # A crash while the seeds load leaves no statistics: they print as "?".
  local execs rate cov features units
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1) || true
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1) || true
  cov=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -1 | cut -d' ' -f2)
  features=$({ grep -o 'ft: [0-9]*' "$log" || true; } | tail -1 | cut -d' ' -f2)
  units=$(find "$work" -type f | wc -l)
  local verdict=ok
  if ((status != 0)); then verdict="CRASH (exit $status, see $log and $crashes/)"; fi
  printf '%-14s %s: %s execs, %s/s, cov %s, ft %s, corpus %s\n' "$name" "$verdict" "${execs:-?}" "${rate:-?}" \
    "${cov:-?}" "${features:-?}" "$units" > "$build/logs/$name.summary"
  return "$status"
}

failed=0
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done

for name in "${targets[@]}"; do
  cat "$build/logs/$name.summary" 2> /dev/null || { printf '%-14s no result (see %s)\n' "$name" "$build/logs/$name.log"; failed=1; }
done
# Where a log may be all one sees, as in CI: the end of each failed target's.
for name in "${targets[@]}"; do
  if ! grep -q ' ok: ' "$build/logs/$name.summary" 2> /dev/null && [ -f "$build/logs/$name.log" ]; then
    echo "--- the end of $build/logs/$name.log:" >&2
    tail -n 40 "$build/logs/$name.log" >&2
  fi
done
exit "$failed"
