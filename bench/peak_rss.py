#!/usr/bin/python3
"""Peak memory of one process, apart from its children.

    peak_rss.py [--runs K] [--cwd DIR] [--prepare CMD] -- COMMAND [ARG...]

Runs COMMAND K times (after CMD, run by the shell, before each) and prints the
largest figures seen, in KiB, as one line:

    own=<KiB> with_children=<KiB>

own is the high-water mark of resident memory (VmHWM) of COMMAND's own process,
read from /proc every millisecond while it runs; the mark never falls, so the
last reading is the peak up to the last millisecond of the process's life.
with_children is what `/usr/bin/time -f %M` (which starts COMMAND here) shows:
ru_maxrss from wait4, the largest of the process and every descendant it waited for (for qlx,
the Python children). Without children the two agree to a few pages.

A run that exits with a status other than 0 is reported on standard error and
makes the script exit 1.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def hwm_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def child_of(pid):
    """The first child of pid, once it has one."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = f.read().split()
        return int(kids[0]) if kids else None
    except OSError:
        return None


def measure(cmd, cwd, tmp):
    # GNU time starts the command and reports its ru_maxrss: a small launcher,
    # so the figure is not inflated by the image it forked from (a Python
    # parent's high-water mark would carry over through exec).
    report = os.path.join(tmp, "maxrss")
    # The command's own output would mix into the figures that this script prints.
    launcher = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report, "--"] + cmd, cwd=cwd,
                                stdout=subprocess.DEVNULL)
    target = None
    own = 0
    while launcher.poll() is None:
        if target is None:
            target = child_of(launcher.pid)
        if target is not None:
            h = hwm_kib(target)
            if h is not None:
                own = max(own, h)
        time.sleep(0.001)
    with open(report) as f:
        lines = f.read().split()
    # GNU time writes "Command exited with non-zero status N" before the figure.
    return own, int(lines[-1]), launcher.returncode


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--cwd")
    p.add_argument("--prepare")
    p.add_argument("cmd", nargs=argparse.REMAINDER)
    a = p.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    if not cmd:
        p.error("no command")
    own = kids = 0
    tmp = tempfile.mkdtemp(prefix="peak_rss.")
    failed = False
    for _ in range(a.runs):
        if a.prepare:
            subprocess.run(a.prepare, shell=True, check=True)
        o, k, rc = measure(cmd, a.cwd, tmp)
        if rc != 0:
            print(f"peak_rss: {' '.join(cmd)} exited with {rc}", file=sys.stderr)
            failed = True
        own, kids = max(own, o), max(kids, k)
    shutil.rmtree(tmp, ignore_errors=True)
    print(f"own={own} with_children={kids}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
