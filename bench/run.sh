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
#   MIN_RUNS=5           least hyperfine runs per command of the warm benchmark
#   COLD_RUNS=N          hyperfine runs per command of the cold benchmark
#                        (default: 5 at 2,000 tests, 3 above)
#   COMPAT_SIZES="2000"  sizes of the --compat benchmarks ("" skips them; a cold
#                        --compat run of 10,000 tests takes minutes)
#   COMPAT_COLD_RUNS=3   hyperfine runs of the cold --compat benchmark
#   KEEP=1               keep the generated suites
set -euo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$bench")
qlx=$(realpath "${1:-$repo/build/qlx}")
py=/usr/bin/python3
workers=${WORKERS:-$(nproc)}
sizes=${SIZES:-2000 10000}
min_runs=${MIN_RUNS:-5}
compat_sizes=${COMPAT_SIZES-2000}
compat_cold_runs=${COMPAT_COLD_RUNS:-3}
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

mkdir -p "$out"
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

show() { echo; cat "$1"; }

for n in $sizes; do
  suite=$work/s$n
  gen "$suite" "$n"
  echo
  echo "== $n tests in $((n / 10)) files: $suite"
  # The first run fills the collection cache and the pass cache; every test must pass.
  (cd "$suite" && "$qlx") || die "qlx failed on the fresh suite of $n tests"
  $py "$bench/gen_suite.py" --check "$suite"
  reset_pass_cache="rm -rf $suite/.quarnelox_cache/test_results"
  cold_runs=${COLD_RUNS:-$((n > 2000 ? 3 : 5))}

  (cd "$suite" && hyperfine -N --warmup 3 --min-runs "$min_runs" \
      --export-json "$out/warm-$n.json" --export-markdown "$out/warm-$n.md" \
      -n "qlx warm" "$qlx" \
      -n "pytest -q" "$py -m pytest -q" \
      -n "pytest -n $workers" "$py -m pytest -q -n $workers")
  show "$out/warm-$n.md"

  # No warm-up: the first run above has compiled every module and read every file.
  (cd "$suite" && hyperfine -N --prepare "$reset_pass_cache" --runs "$cold_runs" \
      --export-json "$out/cold-$n.json" --export-markdown "$out/cold-$n.md" \
      -n "qlx cold" "$qlx" \
      -n "xargs -P $workers floor" \
      "$(child_env "$suite") xargs -P $workers -L 1 -a $suite/child_args.txt $py -m quarnelox_py run")
  show "$out/cold-$n.md"

  # The cold benchmark leaves the pass cache empty: fill it again for the warm figure.
  (cd "$suite" && "$qlx")
  {
    echo "warm: $($py "$bench/peak_rss.py" --runs 5 --cwd "$suite" -- "$qlx")"
    echo "cold: $($py "$bench/peak_rss.py" --runs 2 --cwd "$suite" --prepare "$reset_pass_cache" -- "$qlx")"
  } > "$out/rss-$n.txt"
  show "$out/rss-$n.txt"
done

for n in $compat_sizes; do
  suite=$work/c$n
  gen "$suite" "$n"
  echo
  echo "== --compat, $n tests in $((n / 10)) files: $suite"
  (cd "$suite" && "$qlx" --compat) || die "qlx --compat failed on the fresh suite of $n tests"
  (cd "$suite" && hyperfine -N --warmup 3 --min-runs "$min_runs" \
      --export-json "$out/compat-warm-$n.json" --export-markdown "$out/compat-warm-$n.md" \
      -n "qlx --compat warm" "$qlx --compat")
  show "$out/compat-warm-$n.md"
  (cd "$suite" && hyperfine -N --prepare "rm -rf $suite/.quarnelox_cache/test_results" \
      --runs "$compat_cold_runs" \
      --export-json "$out/compat-cold-$n.json" --export-markdown "$out/compat-cold-$n.md" \
      -n "qlx --compat cold" "$qlx --compat")
  show "$out/compat-cold-$n.md"
done

echo
$py "$bench/summarize.py" "$out" | tee "$out/summary.md"
