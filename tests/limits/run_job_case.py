#!/usr/bin/env python3
"""Runs the built Windows program in a job object whose processes may each
commit at most 64 MB (through run_in_job), on a file that really holds a
tensor of 96 MB and on one of 8 MB.  The first must get the memory message
and status 1, the second must load.  Where the system does not report a
job's limits (Wine), the case is skipped.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from run_limit_case import INTRODUCTION, loaded_text

SKIPPED = 77
LIMIT = 64 * 1024 * 1024

# name: the order of the tensor, all zeros, and whether it fits the limit
CASES = {
    "job_beyond_limit": ((1, 1, 12000000), False),
    "job_fits_limit": ((2, 50, 10000), True),
}


def expected_text(order, fits):
    """What the program writes on the tensor of the order, all zeros, as
    the Windows build ends its lines."""
    if not fits:
        text = INTRODUCTION + b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % order
    else:
        text = loaded_text(order)
    return text.replace(b"\n", b"\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the built program")
    parser.add_argument("--job-runner", required=True, help="the built run_in_job")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that runs Windows programs")
    parser.add_argument("--list", action="store_true", help="list the cases and stop")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(";".join(sorted(CASES)))
        return 0
    order, fits = CASES[args.case]
    with tempfile.TemporaryDirectory(prefix="tenzor-job-") as root:
        folder = os.path.join(root, "bin")
        os.makedirs(os.path.join(folder, "inputs"))
        name = os.path.basename(args.program)
        shutil.copy2(args.program, os.path.join(folder, name))
        m, n, o = order
        with open(os.path.join(folder, "inputs", "TENZOR.TXT"), "wb") as f:
            f.write(b"%d %d %d\n" % order + b"0 " * (m * n * o))
        done = subprocess.run(args.launcher + [os.path.realpath(args.job_runner), str(LIMIT), name],
                              cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=280)
    if done.returncode == SKIPPED:
        print("skip %s: %s" % (args.case, done.stdout.decode(errors="replace").strip()))
        return SKIPPED
    failures = []
    if done.returncode != (0 if fits else 1):
        failures.append("status %d, expected %d" % (done.returncode, 0 if fits else 1))
    expected = expected_text(order, fits)
    if done.stdout != expected:
        failures.append("standard output differs:\n--- got\n%r\n--- expected\n%r"
                        % (done.stdout[:2000], expected[:2000]))
    if failures:
        print("FAIL %s" % args.case)
        for failure in failures:
            print("  " + failure)
        return 1
    print("ok   %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
