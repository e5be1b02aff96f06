"""Entry of `python -m quarnelox_py collect|run`."""

import sys

USAGE = """\
usage: python -m quarnelox_py collect <test path>... --out-json <file>
       python -m quarnelox_py run --path <file> --qual <qualname> --out-json <file>
"""


def main(argv):
    command = argv[0] if argv else ""
    if command == "run":
        from quarnelox_py._runner import exit_now, main as run_main
        exit_now(run_main(argv[1:]))
    if command == "collect":
        from quarnelox_py._collector import main as collect_main
        return collect_main(argv[1:])
    sys.stderr.write(USAGE)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
