#!/usr/bin/env python3
"""Holds the program's estimate of a tensor's storage to what the storage
really takes, as storage_check measures it: for each shape, the memory the
storage fills and the memory it maps must each be at least the growth of
the process's own and at most 3 % above it.  The shapes are those of tiny,
empty, small and large rows, of middle arrays of one row, and of a few
large rows and one huge row.

Usage: check_storage_estimate.py [--launcher WORD...] STORAGE_CHECK
"""
import argparse
import subprocess
import sys

SHAPES = [
    (1000, 10000, 1), (1000, 10000, 0), (1000, 1000, 16), (1000, 1000, 17), (100, 1000, 100),
    (1, 10000000, 1), (100000, 10, 10), (10, 10, 100000), (1, 1, 10000000),
]

# The most the estimate may be above the real figure, a part of it.
ABOVE_MAX = 0.03


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts the program")
    parser.add_argument("storage_check", help="the built storage_check")
    args = parser.parse_args()
    failures = 0
    for shape in SHAPES:
        done = subprocess.run(args.launcher + [args.storage_check] + [str(d) for d in shape],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        name = "x".join(str(d) for d in shape)
        figures = done.stdout.split()
        if done.returncode != 0 or len(figures) != 4:
            print("FAIL %s: status %d, output %r, error %r"
                  % (name, done.returncode, done.stdout, done.stderr[:300]))
            failures += 1
            continue
        resident, resident_real, mapped, mapped_real = (int(f) for f in figures)
        for what, estimate, real in (("filled", resident, resident_real),
                                     ("mapped", mapped, mapped_real)):
            above = (estimate - real) / real if real > 0 else float("inf")
            ok = estimate >= real and above <= ABOVE_MAX
            print("%s %-14s %s: estimate %.2f MiB, real %.2f MiB, %+.2f %%"
                  % ("ok  " if ok else "FAIL", name, what, estimate / 2**20, real / 2**20,
                     100 * above))
            failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
