#!/usr/bin/env bash
# Start-up cost of the companion runner, which every collected test pays once:
# `python -m quarnelox_py run` on a trivial passing test against a bare `python -c pass`,
# same interpreter, same environment as qlx gives its children.
# Target: the run takes at most 1.25 times as long (ratio of the medians).
# Usage: bench/companion_startup.sh [runs per round] [rounds]   PYTHON=... picks the interpreter.
# Exit status 1 when the target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-/usr/bin/python3}
runs=${1:-100}
rounds=${2:-5}

if ! command -v hyperfine >/dev/null; then
  "$top/scripts/deps" --bench
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib/quarnelox_py" "$work/project"
cp "$top"/python/quarnelox_py/*.py "$work/lib/quarnelox_py/"
printf 'def test_ok():\n    assert 1 + 1 == 2\n' > "$work/project/test_trivial.py"

# As installed: compiled once, and the test file's bytecode cached after the first run.
unset PYTHONDONTWRITEBYTECODE
"$python" -m compileall -q "$work/lib" >/dev/null
export PYTHONPATH="$work/lib" PYTHONUTF8=1 PYTHONIOENCODING=utf-8 PYTHONUNBUFFERED=1 \
       SQLALCHEMY_SILENCE_UBER_WARNING=1 SQLALCHEMY_LOG=0 QUARNTEST_SUBPROCESS=1
cd "$work/project"
run=("$python" -m quarnelox_py run --path test_trivial.py --qual test_ok --out-json "$work/answer.json")
"${run[@]}"
grep -q '"passed": true' "$work/answer.json"

# The two commands are measured in alternating rounds, so that a change of the machine's load
# during the benchmark weighs on both alike.
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 10 --runs "$runs" --export-json "$work/round$round.json" \
    -n "python -c pass" "$python -c pass" \
    -n "quarnelox_py run" "${run[*]}" >/dev/null
done

"$python" - "$work"/round*.json <<'PY'
import json, statistics, sys
base, run, ratios = [], [], []
for name in sys.argv[1:]:
    b, r = json.load(open(name))["results"]
    base += b["times"]
    run += r["times"]
    ratios.append(r["median"] / b["median"])
mb, mr = statistics.median(base), statistics.median(run)
ratio = mr / mb
print("python -c pass:   median %.2f ms, mean %.2f ms, %d runs"
      % (mb * 1e3, statistics.mean(base) * 1e3, len(base)))
print("quarnelox_py run: median %.2f ms, mean %.2f ms, %d runs"
      % (mr * 1e3, statistics.mean(run) * 1e3, len(run)))
print("ratio of the medians %.3f (target <= 1.25); per round %s"
      % (ratio, " ".join("%.3f" % x for x in ratios)))
sys.exit(0 if ratio <= 1.25 else 1)
PY
