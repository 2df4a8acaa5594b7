#!/usr/bin/env python3
"""The launcher of the Windows build's tests, with stand-ins for Wine.

Usage: wine_run_test.py LAUNCHER [unittest arguments]

LAUNCHER is cmake/wine-run.sh.  Each run has a folder of its own, with a
prefix that the launcher finds made and a shell script as WINE that writes
what the case gives it on standard output and error and ends with the
case's status, as Wine ends with the program's, or with Wine's own status
1 after the line of its set-up failure.  Nothing of Wine runs, so the cases
need neither Wine nor a display.
"""
import os
import subprocess
import sys
import tempfile
import unittest

HANG_GUARD = 60.0
# Filled in by main().
LAUNCHER = []

# What Debian's Wine 8 writes when the heap, placed before Wine's own
# ranges without the preloader, holds the page of the shared user data.
SHARED_DATA_TAKEN = (b"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: "
                     b"c0000018\n")
# A set-up failure with lines before it, as a Wine writes them where the
# page could not be had for want of memory.
OUT_OF_MEMORY = (b"err:virtual:map_fixed_area out of memory for 0x7ffe0000-0x7ffe1000\n"
                 b"err:virtual:allocate_virtual_memory out of memory for allocation, "
                 b"base 0x7ffe0000 size 00001000\n"
                 b"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: "
                 b"c0000017\n")
NOT_STARTED = b"wine-run.sh: Wine could not start the program\n"
# The program's own message, with Windows' line end.
MESSAGE = b"  Vystup sa nepodarilo zapisat.\r\n"
# Linux's personality flag of a process without address randomization.
ADDR_NO_RANDOMIZE = 0x0040000

STAND_IN = """#!/bin/sh
# Stands in for Wine: the arguments, the personality, then the case's bytes.
me=$(readlink -f "$0")
printf '%s\\n' "$*" >"$me.arguments"
cat /proc/self/personality >"$me.personality"
cat "$me.stdout"
cat "$me.stderr" >&2
exit "$(cat "$me.status")"
"""


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def own_personality():
    with open("/proc/self/personality") as f:
        return int(f.read(), 16)


class Run:
    """A folder with a stand-in for Wine, and the launcher's run on it."""

    def __init__(self, root, name="wine64", stdout=b"", stderr=b"", status=0):
        self.root = root
        self.bin = os.path.join(root, "bin")
        os.makedirs(self.bin)
        self.wine = os.path.join(self.bin, name)
        write(self.wine, STAND_IN.encode(), 0o755)
        write(self.wine + ".stdout", stdout)
        write(self.wine + ".stderr", stderr)
        write(self.wine + ".status", b"%d\n" % status)
        self.prefix = os.path.join(root, "prefix")
        os.makedirs(self.prefix)
        write(os.path.join(self.prefix, ".tenzor-ready"), b"")

    def preloader(self, name, mode=0o755):
        """Puts a preloader of that name beside the stand-in."""
        write(os.path.join(self.bin, name), b"#!/bin/sh\nexit 99\n", mode)

    def launch(self, wine=None):
        env = dict(os.environ, WINE=wine or self.wine, WINESERVER="true")
        return subprocess.run(LAUNCHER + [self.prefix, "tenzor.exe", "an argument"],
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=HANG_GUARD)

    def personality(self):
        with open(self.wine + ".personality") as f:
            return int(f.read(), 16)


class StartFailures(unittest.TestCase):
    """Wine's own failure to start the program ends the run with status 125
    and Wine's lines; the program's own status and standard error pass
    through as they are, without what Wine says once the program runs."""

    CASES = [
        # name, standard error written, status, status and standard error expected
        ("the shared user data's page taken", SHARED_DATA_TAKEN, 1,
         125, SHARED_DATA_TAKEN + NOT_STARTED),
        ("the page out of memory", OUT_OF_MEMORY, 1, 125, OUT_OF_MEMORY + NOT_STARTED),
        ("the program's status 1 and its message", MESSAGE, 1, 1, MESSAGE),
        ("the program's status 1 alone", b"", 1, 1, b""),
        ("bytes of no line end and no encoding", b"\r\n\xff\x00 last line err:virtual:", 3,
         3, b"\r\n\xff\x00 last line err:virtual:"),
        ("Wine's line on the memory it could not give the program",
         b"0024:err:virtual:allocate_virtual_memory out of memory for allocation, "
         b"base (nil) size 40000000\n" + MESSAGE, 1, 1, MESSAGE),
        ("the program's own text of Wine's line", b"  " + SHARED_DATA_TAKEN, 1,
         1, b"  " + SHARED_DATA_TAKEN),
    ]

    def test_each_run(self):
        for name, stderr, status, expected_status, expected_stderr in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="tenzor-launcher-") as root:
                run = Run(root, stdout=b"the program's output\r\n", stderr=stderr, status=status)
                run.preloader("wine64-preloader")
                done = run.launch()
                self.assertEqual((done.returncode, done.stderr), (expected_status, expected_stderr))
                if expected_status != 125:
                    self.assertEqual(done.stdout, b"the program's output\r\n")
                with open(run.wine + ".arguments") as f:
                    self.assertEqual(f.read(), "tenzor.exe an argument\n")

    def test_prefix_not_made(self):
        with tempfile.TemporaryDirectory(prefix="tenzor-launcher-") as root:
            run = Run(root, status=1)
            run.preloader("wine64-preloader")
            os.remove(os.path.join(run.prefix, ".tenzor-ready"))
            done = run.launch()
            self.assertEqual(done.returncode, 125)
            self.assertIn(b"Wine cannot make the prefix", done.stderr)
            with open(run.wine + ".arguments") as f:
                self.assertEqual(f.read(), "wineboot --init\n")


class Preloader(unittest.TestCase):
    """Wine starts as the test does where the preloader that it would start
    is there, an executable file beside the file its loader is, and without
    address randomization where it is not."""

    CASES = [
        # name, the loader's name, the preloaders beside it and their modes,
        # whether randomization is kept
        ("the preloader beside", "wine64", [("wine64-preloader", 0o755)], True),
        ("no preloader", "wine64", [], False),
        ("a preloader that is not executable", "wine64", [("wine64-preloader", 0o644)], False),
        ("a preloader of another name", "wine64",
         [("wine-preloader", 0o755), ("wine64-preloader.static", 0o755)], False),
        ("a 32-bit loader's preloader", "wine", [("wine-preloader", 0o755)], True),
        ("a 32-bit loader beside the 64-bit preloader", "wine", [("wine64-preloader", 0o755)],
         False),
    ]

    def test_each_folder(self):
        own = own_personality()
        for name, loader, preloaders, kept in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="tenzor-launcher-") as root:
                run = Run(root, name=loader, stdout=b"out\n")
                for preloader, mode in preloaders:
                    run.preloader(preloader, mode)
                done = run.launch()
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"out\n", b""))
                self.assertEqual(run.personality(), own if kept else own | ADDR_NO_RANDOMIZE)

    def test_beside_the_file_a_link_names(self):
        # Wine finds its folder from the file it runs, the link resolved.
        for beside_the_file, kept in ((True, True), (False, False)):
            with self.subTest(beside_the_file=beside_the_file), \
                    tempfile.TemporaryDirectory(prefix="tenzor-launcher-") as root:
                run = Run(root, stdout=b"out\n")
                links = os.path.join(root, "links")
                os.makedirs(links)
                link = os.path.join(links, "wine64")
                os.symlink(run.wine, link)
                if beside_the_file:
                    run.preloader("wine64-preloader")
                else:
                    write(os.path.join(links, "wine64-preloader"), b"#!/bin/sh\nexit 99\n", 0o755)
                done = run.launch(wine=link)
                self.assertEqual((done.returncode, done.stdout), (0, b"out\n"))
                self.assertEqual(run.personality(),
                                 own_personality() | (0 if kept else ADDR_NO_RANDOMIZE))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    LAUNCHER.extend(["/bin/sh", os.path.abspath(sys.argv[1])])
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
