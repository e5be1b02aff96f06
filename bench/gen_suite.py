#!/usr/bin/python3
"""Generate a benchmark suite of trivial tests.

    gen_suite.py DEST --files N --tests M --workers W [--repo REPO] [--answers DIR]

writes into DEST (created, must be empty or missing):

    pytest.ini             marks DEST as the project root, testpaths = tests
    quarn_config.toml      max_workers = W, interpreter /usr/bin/python3,
                           pythonpath = REPO/python (where quarnelox_py lives)
    tests/test_mNNNN.py    N files of M trivial tests each
    child_args.txt         one line per test: the arguments that qlx gives the
                           companion for that test ("--path P --qual Q
                           --out-json DIR/F.json"), in collection order, P
                           absolute as qlx has it (the discovered test folder
                           is absolute, and so is what the collector lists in
                           it); fed to
                           `xargs -L 1 /usr/bin/python3 -m quarnelox_py run`
                           for the no-orchestration floor

    gen_suite.py --check DEST

compares child_args.txt with the collection that qlx stored in
DEST/.quarnelox_cache/collected_tests.json (same paths and names, same order)
and exits 1 when they differ, so the floor provably runs the same tests.
"""

import argparse
import json
import os
import sys

INTERPRETER = "/usr/bin/python3"


def file_name(i):
    return f"test_m{i:04d}.py"


def test_name(j):
    return f"test_t{j:03d}"


def file_text(i, m):
    lines = [f'"""Generated benchmark module {i}."""', ""]
    for j in range(m):
        lines += ["", f"def {test_name(j)}():", f"    assert {j} + 1 == {j + 1}", ""]
    return "\n".join(lines)


def toml_text(s):
    return json.dumps(s)  # a JSON string literal is a valid TOML basic string


def generate(dest, files, tests, workers, repo, answers):
    if os.path.exists(dest) and os.listdir(dest):
        sys.exit(f"gen_suite: {dest} exists and is not empty")
    os.makedirs(os.path.join(dest, "tests"), exist_ok=True)
    os.makedirs(answers, exist_ok=True)
    with open(os.path.join(dest, "pytest.ini"), "w") as f:
        f.write("[pytest]\ntestpaths = tests\n")
    with open(os.path.join(dest, "quarn_config.toml"), "w") as f:
        f.write("[execution]\n")
        f.write(f"max_workers = {workers}\n\n")
        f.write("[python]\n")
        f.write(f"interpreter = {toml_text(INTERPRETER)}\n")
        f.write(f"pythonpath = {toml_text(os.path.join(repo, 'python'))}\n")
    with open(os.path.join(dest, "child_args.txt"), "w") as args:
        for i in range(files):
            path = os.path.join(dest, "tests", file_name(i))
            with open(path, "w") as f:
                f.write(file_text(i, tests))
            for j in range(tests):
                out = os.path.join(answers, f"m{i:04d}_t{j:03d}.json")
                args.write(f"--path {path} --qual {test_name(j)} --out-json {out}\n")


def check(dest):
    with open(os.path.join(dest, ".quarnelox_cache", "collected_tests.json")) as f:
        items = json.load(f)["items"]
    collected = [(it.get("path"), it.get("qualname")) for it in items]
    listed = []
    with open(os.path.join(dest, "child_args.txt")) as f:
        for line in f:
            w = line.split()
            listed.append((w[1], w[3]))
    if collected != listed:
        for k, (a, b) in enumerate(zip(collected, listed)):
            if a != b:
                print(f"gen_suite: item {k}: collected {a}, listed {b}", file=sys.stderr)
                break
        sys.exit(f"gen_suite: child_args.txt ({len(listed)} lines) does not match "
                 f"the stored collection ({len(collected)} items)")
    print(f"gen_suite: {len(listed)} child command lines match the stored collection")


def main():
    p = argparse.ArgumentParser(description="Generate a suite of trivial tests.")
    p.add_argument("dest")
    p.add_argument("--files", type=int, default=200)
    p.add_argument("--tests", type=int, default=10, help="tests per file")
    p.add_argument("--workers", type=int, default=os.cpu_count())
    p.add_argument("--repo", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    p.add_argument("--answers", help="folder of the floor's answer files (default DEST-answers, beside the suite)")
    p.add_argument("--check", action="store_true",
                   help="compare child_args.txt with the collection qlx stored")
    a = p.parse_args()
    dest = os.path.abspath(a.dest)
    if a.check:
        check(dest)
        return
    answers = os.path.abspath(a.answers) if a.answers else dest + "-answers"
    generate(dest, a.files, a.tests, a.workers, os.path.abspath(a.repo), answers)
    print(f"gen_suite: {a.files * a.tests} tests in {a.files} files -> {dest}")


if __name__ == "__main__":
    main()
