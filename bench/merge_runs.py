#!/usr/bin/python3
"""Merge the hyperfine exports of several rounds of one benchmark.

    merge_runs.py --json OUT.json --markdown OUT.md ROUND.json...

bench/run.sh runs each benchmark as rounds of hyperfine, the order of the
commands reversed every other round, so that a change of load on the machine
falls on all commands alike instead of on whichever ran last. This joins the
rounds: the times of each command are pooled, the statistics recomputed, and
the result written in hyperfine's own JSON and Markdown forms (the Markdown's
Relative column is against the fastest command, as hyperfine does it).
"""

import argparse
import json
import statistics


def pool(paths):
    merged = {}
    for path in paths:
        with open(path) as f:
            for r in json.load(f)["results"]:
                m = merged.setdefault(r["command"], {"times": [], "user": [], "system": [],
                                                     "exit_codes": []})
                m["times"] += r["times"]
                m["exit_codes"] += r.get("exit_codes", [])
                # hyperfine gives the mean user and system times per round
                m["user"] += [r["user"]] * len(r["times"])
                m["system"] += [r["system"]] * len(r["times"])
    results = []
    for command, m in merged.items():
        t = m["times"]
        results.append({
            "command": command,
            "mean": statistics.fmean(t),
            "stddev": statistics.stdev(t) if len(t) > 1 else None,
            "median": statistics.median(t),
            "user": statistics.fmean(m["user"]),
            "system": statistics.fmean(m["system"]),
            "min": min(t),
            "max": max(t),
            "times": t,
            "exit_codes": m["exit_codes"],
        })
    return results


def markdown(results):
    fastest = min(results, key=lambda r: r["mean"])
    unit, scale, d = ("s", 1.0, 2) if fastest["mean"] >= 1 else ("ms", 1000.0, 1)
    rows = [f"| Command | Mean [{unit}] | Min [{unit}] | Max [{unit}] | Runs | Relative |",
            "|:---|---:|---:|---:|---:|---:|"]
    for r in results:
        sd = r["stddev"] or 0.0
        rel = r["mean"] / fastest["mean"]
        # spread of the ratio, from the relative spreads of both means
        rel_sd = rel * ((sd / r["mean"]) ** 2 + ((fastest["stddev"] or 0.0) / fastest["mean"]) ** 2) ** 0.5
        rel_text = "1.00" if r is fastest else f"{rel:.2f} ± {rel_sd:.2f}"
        rows.append(f"| `{r['command']}` | {r['mean'] * scale:.{d}f} ± {sd * scale:.{d}f} | "
                    f"{r['min'] * scale:.{d}f} | {r['max'] * scale:.{d}f} | {len(r['times'])} | "
                    f"{rel_text} |")
    return "\n".join(rows) + "\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--json", required=True)
    p.add_argument("--markdown", required=True)
    p.add_argument("rounds", nargs="+")
    a = p.parse_args()
    results = pool(a.rounds)
    with open(a.json, "w") as f:
        json.dump({"results": results}, f, indent=2)
    with open(a.markdown, "w") as f:
        f.write(markdown(results))


if __name__ == "__main__":
    main()
