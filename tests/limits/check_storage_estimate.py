#!/usr/bin/env python3
"""Checks the program's estimate of what a run fills against what the run
really fills, as storage_check measures it: for each shape, the estimate of
the memory the run fills from its first check of the memory on must be at
least what the process really filled from then to its peak and at most 3 %
or 2 MiB above it, whichever is more; the estimate of what the storage maps
must be at least what the process mapped more and at most 3 % above it.  The
shapes are those of tiny, empty, small and large rows, of middle arrays of
one row, and of a few large rows and one huge row.

On Linux each run has a memory cgroup of its own where the system lets one
be made, whose peak counts the system's memory for the process too (the
output pipe's buffer, the page tables); elsewhere the process's own peak
counts, which leaves those out.

Usage: check_storage_estimate.py [--launcher WORD...] STORAGE_CHECK
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading

from run_limit_case import Skipped, make_child_cgroup, own_memory_cgroup, remove_cgroup, tensor_file

SKIPPED = 77

SHAPES = [
    (1000, 10000, 1), (1000, 10000, 0), (1000, 1000, 16), (1000, 1000, 17), (100, 1000, 100),
    (1, 10000000, 1), (100000, 10, 10), (10, 10, 100000), (1, 1, 10000000),
]

# The most the resident estimate may be above the real figure: a part of
# it, or these bytes, whichever is more.
ABOVE_MAX = 0.03
ABOVE_MAX_BYTES = 2 << 20

# The limit of each run's cgroup: far above any shape's need.
CGROUP_LIMIT = 4 << 30


def drain(pipe):
    """Reads pipe to its end, as a reader of the program's output does."""
    while pipe.read(1 << 20):
        pass


def run_check(launcher, storage_check, path, cgroup):
    """Returns the status and the standard error of storage_check on the
    file at path, in the cgroup where there is one."""
    command = launcher + [storage_check, path]
    if cgroup is not None:
        folder, procs = cgroup
        # The shell joins the cgroup and then becomes the program.
        command = ["/bin/sh", "-c", 'echo $$ > "$1" && shift && exec "$@"', "sh", procs] + \
            command + [folder]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    reader = threading.Thread(target=drain, args=(process.stdout,))
    reader.start()
    err = process.stderr.read()
    status = process.wait()
    reader.join()
    return status, err


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts the program")
    parser.add_argument("storage_check", help="the built storage_check")
    args = parser.parse_args()
    cgroup_parent = None
    if not args.launcher:
        try:
            cgroup_parent = own_memory_cgroup()
        except Skipped as why:
            print("no cgroup of its own for each run (%s): the process's own peak counts" % why)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tenzor-estimate-") as root:
        for shape in SHAPES:
            name = "x".join(str(d) for d in shape)
            path = os.path.join(root, "TENZOR.TXT")
            with open(path, "wb") as f:
                f.write(tensor_file(shape))
            cgroup = None
            if cgroup_parent is not None:
                cgroup = make_child_cgroup(*cgroup_parent, "estimate", CGROUP_LIMIT)
            try:
                status, err = run_check(args.launcher, args.storage_check, path, cgroup)
            finally:
                if cgroup is not None:
                    remove_cgroup(cgroup[0])
            if status == SKIPPED:
                print("skip: %s" % err.decode(errors="replace").strip())
                return SKIPPED
            figures = err.split()
            if status != 0 or len(figures) != 4:
                print("FAIL %s: status %d, error %r" % (name, status, err[:300]))
                failures += 1
                continue
            resident, resident_real, mapped, mapped_real = (int(f) for f in figures)
            for what, estimate, real, slack in (
                    ("filled", resident, resident_real,
                     max(ABOVE_MAX * resident_real, ABOVE_MAX_BYTES)),
                    ("mapped", mapped, mapped_real, ABOVE_MAX * mapped_real)):
                above = estimate - real
                ok = above >= 0 and above <= slack
                print("%s %-14s %s: estimate %.2f MiB, real %.2f MiB, %+.2f MiB"
                      % ("ok  " if ok else "FAIL", name, what, estimate / 2**20, real / 2**20,
                         above / 2**20))
                failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
