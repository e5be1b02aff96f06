#!/usr/bin/python3
"""Turn the exports of bench/run.sh into the table of targets.

    summarize.py OUT_DIR

reads OUT_DIR/{warm,cold,compat-warm,compat-cold}-N.json (hyperfine
--export-json) and OUT_DIR/rss-N.txt (peak_rss.py lines), and prints one
Markdown table with a row per suite size N.
"""

import glob
import json
import os
import re
import sys

WARM_SPEEDUP = 30.0   # qlx warm at least this many times faster than pytest -q
PROBE_RATIO = 1.5     # qlx warm at most this many times the version probe alone
COLD_RATIO = 1.10     # qlx cold at most this many times the xargs floor
RSS_LIMIT_MB = 30.0   # qlx's own peak memory at 10,000 tests


def means(path):
    """Command name -> (mean, stddev) in seconds, or {} when the export is missing."""
    try:
        with open(path) as f:
            return {r["command"]: (r["mean"], r["stddev"] or 0.0) for r in json.load(f)["results"]}
    except OSError:
        return {}


def pick(table, prefix):
    for name, v in table.items():
        if name.startswith(prefix):
            return v
    return None


def fmt(v):
    if v is None:
        return "–"
    mean, sd = v
    if mean < 1:
        return f"{mean * 1000:.0f} ± {sd * 1000:.0f} ms"
    return f"{mean:.2f} ± {sd:.2f} s"


def rss(out, n):
    try:
        with open(os.path.join(out, f"rss-{n}.txt")) as f:
            rows = dict(re.findall(r"^(\w+): own=(\d+)", f.read(), re.M))
    except OSError:
        return {}
    return {k: int(v) / 1024 for k, v in rows.items()}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "out")
    sizes = sorted({int(m.group(1)) for p in glob.glob(os.path.join(out, "*-*.json"))
                    if (m := re.search(r"-(\d+)\.json$", p))})
    cols = {}
    for n in sizes:
        warm = means(os.path.join(out, f"warm-{n}.json"))
        cold = means(os.path.join(out, f"cold-{n}.json"))
        cwarm = means(os.path.join(out, f"compat-warm-{n}.json"))
        ccold = means(os.path.join(out, f"compat-cold-{n}.json"))
        q_warm, pyt = pick(warm, "qlx"), pick(warm, "pytest -q")
        q_cold, floor = pick(cold, "qlx"), pick(cold, "xargs")
        probe = pick(warm, "version probe")
        speedup = over_probe = ratio = peak = "–"
        if q_warm and pyt:
            s = pyt[0] / q_warm[0]
            speedup = f"**{s:.0f}×** ({'met' if s >= WARM_SPEEDUP else 'missed'})"
        if q_warm and probe:
            p = q_warm[0] / probe[0]
            over_probe = f"**{p:.2f}×** ({'met' if p <= PROBE_RATIO else 'missed'})"
        if q_cold and floor:
            r = q_cold[0] / floor[0]
            ratio = f"**{r:.3f}** ({'met' if r <= COLD_RATIO else 'missed'})"
        mem = rss(out, n)
        if mem:
            verdict = "met" if max(mem.values()) < RSS_LIMIT_MB else "missed"
            peak = " / ".join(f"{mem[k]:.1f}" for k in ("warm", "cold") if k in mem)
            peak += f" MB ({verdict})" if n >= 10000 else " MB"
        cols[n] = {
            "qlx, warm (every test in the pass cache)": fmt(q_warm),
            "pytest -q": fmt(pyt),
            "pytest -q / qlx warm (target ≥ 30×)": speedup,
            "the version probe alone (Python start-up, run first by qlx)": fmt(probe),
            "qlx warm / version probe (target ≤ 1.5×)": over_probe,
            "qlx, cold (collection cached, pass cache empty)": fmt(q_cold),
            "xargs -P W, one companion child per test (floor)": fmt(floor),
            "qlx cold / floor (target ≤ 1.10)": ratio,
            "qlx peak RSS, own process, warm / cold (target < 30 MB at 10,000)": peak,
            "pytest -n W (pytest-xdist)": fmt(pick(warm, "pytest -n")),
            "qlx --compat, warm": fmt(pick(cwarm, "qlx")),
            "qlx --compat, cold": fmt(pick(ccold, "qlx")),
        }
    if not cols:
        sys.exit(f"summarize: no exports in {out}")
    labels = list(next(iter(cols.values())))
    print("| | " + " | ".join(f"{n:,} tests" for n in cols) + " |")
    print("|---|" + "---|" * len(cols))
    for label in labels:
        print(f"| {label} | " + " | ".join(cols[n][label] for n in cols) + " |")


if __name__ == "__main__":
    main()
