#!/usr/bin/env bash
# Start-up cost of the companion runner, which every collected test pays once:
# `python -m quarnelox_py run` on a trivial passing test against a bare `python -c pass`,
# same interpreter, same environment as qlx gives its children.
# Target: the run takes at most 1.25 times as long (ratio of the medians).
# Usage: bench/companion_startup.sh [runs]      PYTHON=... picks the interpreter.
# Exit status 1 when the target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-/usr/bin/python3}
runs=${1:-500}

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

hyperfine -N --warmup 30 --runs "$runs" --export-json "$work/times.json" \
  -n "python -c pass" "$python -c pass" \
  -n "quarnelox_py run" "${run[*]}"

"$python" - "$work/times.json" <<'PY'
import json, sys
base, run = json.load(open(sys.argv[1]))["results"]
ratio = run["median"] / base["median"]
print("median: python -c pass %.2f ms, quarnelox_py run %.2f ms, ratio %.3f (target <= 1.25)"
      % (base["median"] * 1e3, run["median"] * 1e3, ratio))
print("mean:   python -c pass %.2f ms, quarnelox_py run %.2f ms, ratio %.3f"
      % (base["mean"] * 1e3, run["mean"] * 1e3, run["mean"] / base["mean"]))
sys.exit(0 if ratio <= 1.25 else 1)
PY
