#!/usr/bin/env bash
# Benchmarks of qlx against pytest, pytest-xdist and the bare child processes.
#
#   bench/run.sh [QLX]        QLX: the qlx binary (default: build/qlx of this repository)
#
# Builds nothing. Generates the suites into a temporary folder, runs hyperfine on
# each, writes the exports (Markdown and JSON) and the peak-memory figures into
# bench/out/, and prints the tables. Knobs, from the environment:
#
#   WORKERS=N            qlx's max_workers, pytest -n and xargs -P (default: nproc)
#   SIZES="2000 10000"   suite sizes in tests, 10 tests per file
#   WARM_ROUNDS=3        rounds of the warm benchmark, WARM_RUNS=3 runs per command each
#   COLD_ROUNDS=N        rounds of the cold benchmark, one run per command each
#                        (default: 3 at 2,000 tests, 2 above)
#   COMPAT_SIZES="2000"  sizes of the --compat benchmarks ("" skips them; a cold
#                        --compat run of 10,000 tests takes many minutes)
#   COMPAT_COLD_ROUNDS=2 runs of the cold --compat benchmark
#   WARM_ONLY=1          the warm benchmark alone (no cold, memory or --compat runs):
#                        a few minutes instead of the better part of an hour
#   KEEP=1               keep the generated suites
set -euo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$bench")
qlx=$(realpath "${1:-$repo/build/qlx}")
py=/usr/bin/python3
workers=${WORKERS:-$(nproc)}
sizes=${SIZES:-2000 10000}
warm_rounds=${WARM_ROUNDS:-3}
warm_runs=${WARM_RUNS:-3}
compat_sizes=${COMPAT_SIZES-2000}
warm_only=${WARM_ONLY:-}
[[ -n $warm_only ]] && compat_sizes=""
compat_cold_rounds=${COMPAT_COLD_ROUNDS:-2}
out=$bench/out

die() { echo "bench: $*" >&2; exit 1; }
[[ -x $qlx ]] || die "no qlx binary at $qlx (build it first, or pass its path)"
command -v hyperfine >/dev/null || die "hyperfine is missing (scripts/deps --bench)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (apt-get install -y time)"
$py -c 'import xdist' 2>/dev/null || die "pytest-xdist is missing (scripts/deps --bench)"
[[ -d $repo/python/quarnelox_py ]] || die "no companion package in $repo/python"

# Measure as on a developer's machine, where compiled modules are cached: with this
# set, every child would compile the companion and its test file again.
unset PYTHONDONTWRITEBYTECODE

mkdir -p "$out/rounds"
# The exports of an earlier run would mix into this run's summary.
rm -f "$out"/*.json "$out"/*.md "$out"/rss-*.txt
work=$(mktemp -d "${TMPDIR:-/tmp}/qlx-bench.XXXXXX")
if [[ -n ${KEEP:-} ]]; then
  echo "bench: suites kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "qlx: $qlx ($(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'))"
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), nproc $(nproc)"
  echo "memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "python: $($py -c 'import sys, pytest, xdist; print(sys.version.split()[0], "pytest", pytest.__version__, "xdist", xdist.__version__)')"
  echo "hyperfine: $(hyperfine --version | cut -d' ' -f2), workers: $workers"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out/machine.txt"

# The environment qlx gives each companion child; the floor's children get the same.
child_env() {
  echo "env PYTHONPATH=$repo/python:$1 SQLALCHEMY_SILENCE_UBER_WARNING=1 SQLALCHEMY_LOG=0" \
       "QUARNTEST_SUBPROCESS=1 PYTHONUTF8=1 PYTHONIOENCODING=utf-8 PYTHONUNBUFFERED=1"
}

# gen DEST N: a suite of N tests, 10 to a file
gen() {
  $py "$bench/gen_suite.py" "$1" --files $(($2 / 10)) --tests 10 --workers "$workers" \
      --repo "$repo" --answers "$1-answers" >/dev/null
}

# measure NAME DIR ROUNDS RUNS [hyperfine options...] -- LABEL COMMAND [LABEL COMMAND...]
#
# Runs hyperfine ROUNDS times in DIR, RUNS runs per command each time, with the
# order of the commands reversed every other round, so that a change of load on
# the machine (other jobs) falls on every command alike. Each round's exports go to
# out/rounds/; the pooled result to out/NAME.json and out/NAME.md.
measure() {
  local name=$1 dir=$2 rounds=$3 runs=$4
  shift 4
  local opts=()
  while [[ $1 != -- ]]; do opts+=("$1"); shift; done
  shift
  local pairs=("$@") parts=() r i args
  rm -f "$out/rounds/$name".*
  for ((r = 0; r < rounds; r++)); do
    args=()
    if ((r % 2 == 0)); then
      for ((i = 0; i < ${#pairs[@]}; i += 2)); do args+=(-n "${pairs[i]}" "${pairs[i + 1]}"); done
    else
      for ((i = ${#pairs[@]} - 2; i >= 0; i -= 2)); do args+=(-n "${pairs[i]}" "${pairs[i + 1]}"); done
    fi
    (cd "$dir" && hyperfine -N --style basic --runs "$runs" "${opts[@]}" \
        --export-json "$out/rounds/$name.$r.json" --export-markdown "$out/rounds/$name.$r.md" \
        "${args[@]}") >> "$out/rounds/$name.log" 2>&1 \
      || { cat "$out/rounds/$name.log" >&2; die "hyperfine failed in $name (log above)"; }
    parts+=("$out/rounds/$name.$r.json")
  done
  $py "$bench/merge_runs.py" --json "$out/$name.json" --markdown "$out/$name.md" "${parts[@]}"
  echo
  echo "$name (load average now $(cut -d' ' -f1-3 /proc/loadavg)):"
  cat "$out/$name.md"
}

for n in $sizes; do
  suite=$work/s$n
  gen "$suite" "$n"
  echo
  echo "== $n tests in $((n / 10)) files: $suite"
  # The first runs fill the collection cache, the pass cache and the compiled-module
  # caches; every test must pass.
  (cd "$suite" && "$qlx") || die "qlx failed on the fresh suite of $n tests"
  (cd "$suite" && $py -m pytest -q >/dev/null) || die "pytest failed on the suite of $n tests"
  $py "$bench/gen_suite.py" --check "$suite"
  reset_pass_cache="rm -rf $suite/.quarnelox_cache/test_results"

  # The version probe that qlx's detection runs before anything else, alone, as qlx runs it:
  # in the project root with the PYTHONPATH that qlx gives it. hyperfine runs every command
  # of this benchmark with that PYTHONPATH, so that the probe starts as it is (no `env` in
  # front); qlx sets the same value for its own children, and pytest only finds the same
  # folders on its path.
  PYTHONPATH=$repo/python:$suite measure "warm-$n" "$suite" "$warm_rounds" "$warm_runs" \
      --warmup 1 -- \
      "qlx warm" "$qlx" \
      "pytest -q" "$py -m pytest -q" \
      "pytest -n $workers" "$py -m pytest -q -n $workers" \
      "version probe" "$py -c 'import platform; print(platform.python_version())'"
  [[ -n $warm_only ]] && continue

  measure "cold-$n" "$suite" "${COLD_ROUNDS:-$((n > 2000 ? 2 : 3))}" 1 \
      --prepare "$reset_pass_cache" -- \
      "qlx cold" "$qlx" \
      "xargs -P $workers floor" \
      "$(child_env "$suite") xargs -P $workers -L 1 -a $suite/child_args.txt $py -m quarnelox_py run"

  # The cold benchmark leaves the pass cache empty: fill it again for the warm figure.
  (cd "$suite" && "$qlx")
  {
    echo "warm: $($py "$bench/peak_rss.py" --runs 5 --cwd "$suite" -- "$qlx")"
    echo "cold: $($py "$bench/peak_rss.py" --runs 1 --cwd "$suite" --prepare "$reset_pass_cache" -- "$qlx")"
  } > "$out/rss-$n.txt"
  echo
  echo "peak memory of qlx, KiB (rss-$n.txt):"
  cat "$out/rss-$n.txt"
done

for n in $compat_sizes; do
  suite=$work/c$n
  gen "$suite" "$n"
  echo
  echo "== --compat, $n tests in $((n / 10)) files: $suite"
  (cd "$suite" && "$qlx" --compat) || die "qlx --compat failed on the fresh suite of $n tests"
  measure "compat-warm-$n" "$suite" "$warm_rounds" "$warm_runs" --warmup 1 -- \
      "qlx --compat warm" "$qlx --compat"
  measure "compat-cold-$n" "$suite" "$compat_cold_rounds" 1 \
      --prepare "rm -rf $suite/.quarnelox_cache/test_results" -- \
      "qlx --compat cold" "$qlx --compat"
done

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/machine.txt"
echo
$py "$bench/summarize.py" "$out" | tee "$out/summary.md"
