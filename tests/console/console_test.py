#!/usr/bin/env python3
"""The Windows build's key wait on Wine's console, driven through a pseudo-terminal.

Usage: console_test.py --launcher WORD [--launcher WORD...] --child CHILD
                       [--input FILE] [--cases FOLDER] PROGRAM [unittest arguments]

Under Wine, a program started on a terminal gets a console that reads the
terminal and writes to it.  The program is copied into a fresh temporary
folder with inputs/TENZOR.TXT beside it and started in a session of its own
on a new pseudo-terminal, the launcher's words before it.  What Wine's
console lets a test see is checked: that the program ends by itself when
its output is redirected while its input is the console, and that once a
key has ended the wait nothing typed with it is left in the console's input
for the next program.  That is counted by a stand-in for the shell (CHILD,
console_child.exe), which runs the program in the same console and looks
at the console's input once it has ended.  The terminal's own input queue
tells nothing here: Wine's console takes in all that is typed at once.
"""
import argparse
import fcntl
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Only a guard against a hang; Wine may take seconds to start.
HANG_GUARD = 120.0
# How long a program that should go on waiting is watched for an early end.
QUIET = 2.0

# Filled in by main().
LAUNCHER = []
ROOT = {}
EXPECTED = {}

# What the console writes besides the text: cursor moves, showing and
# hiding the cursor, clearing to the end of the line, and the spaces and
# line breaks, which it may draw as moves.
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|[\r\n ]")


class ConsoleRun:
    """A Windows program under Wine on a new pseudo-terminal, which is its
    controlling terminal; its standard output the terminal or a file."""

    def __init__(self, test, command, stdout_file=False):
        self.test = test
        self.screen = b""
        # The test keeps the terminal's slave side open too, as a shell
        # would: Wine's console gives up a terminal it sees hung up.
        self.master, self.slave = os.openpty()
        slave = self.slave
        self.output = tempfile.TemporaryFile() if stdout_file else None

        def session():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.process = subprocess.Popen(LAUNCHER + command, cwd=ROOT["folder"], stdin=slave,
                                        stdout=self.output if stdout_file else slave,
                                        stderr=subprocess.DEVNULL, preexec_fn=session)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)
        if self.output is not None:
            self.output.close()
        return False

    def pump(self, timeout):
        """Takes in what the terminal shows within timeout seconds."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.screen += os.read(self.master, 65536)
            except OSError:
                time.sleep(timeout)

    def text(self):
        """Returns the terminal's output without the console's controls."""
        return CONTROL.sub(b"", self.screen)

    def wait_for(self, condition, what, timeout=HANG_GUARD):
        """Returns once condition() holds; fails the test after timeout seconds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.test.fail("gave up waiting for %s; the terminal showed %r"
                               % (what, self.screen[-2000:]))
            self.pump(0.05)

    def ended(self):
        return self.process.poll() is not None


class OutputNotOnTheConsole(unittest.TestCase):
    """Output redirected to a file has no reader on the console to wait
    for, even with the console on standard input."""

    def test_it_ends_without_the_wait(self):
        with ConsoleRun(self, [ROOT["program"]], stdout_file=True) as run:
            run.wait_for(run.ended, "the program's end")
            self.assertEqual(run.process.returncode, 0)
            run.output.seek(0)
            self.assertEqual(run.output.read(), EXPECTED["sample"].replace(b"\n", b"\r\n"))


class KeysEndTheWait(unittest.TestCase):
    """A key ends the wait, and nothing typed or pasted with it is left in
    the console's input for the program that reads it next."""

    KEYS = [
        # name, bytes typed at once
        ("letter", b"k"),
        ("Up", b"\x1b[A"),
        ("a pasted command", b"Xecho PASTE\r"),
        ("pasted lines", b"Xecho ONE\recho TWO\r"),
    ]

    def test_each_key(self):
        # The console draws spaces as moves of the cursor.
        last_row = EXPECTED["sample"].rstrip(b"\n").rsplit(b"\n", 1)[1].replace(b" ", b"")
        for name, typed in self.KEYS:
            with self.subTest(name):
                report = os.path.join(ROOT["folder"], "report.txt")
                if os.path.exists(report):
                    os.remove(report)
                command = [ROOT["child"], ROOT["program_from_child"], "report.txt"]
                with ConsoleRun(self, command) as run:
                    run.wait_for(lambda: last_row in run.text() or run.ended(),
                                 "the tensor on the console")
                    deadline = time.monotonic() + QUIET
                    while time.monotonic() < deadline and not run.ended():
                        run.pump(0.05)
                    self.assertFalse(run.ended(), "the program ended before a key")
                    os.write(run.master, typed)
                    run.wait_for(run.ended, "the end after the key")
                    self.assertEqual(run.process.returncode, 0)
                with open(report) as f:
                    self.assertEqual(f.read(), "status 0 keys 0\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", action="append", default=[], required=True,
                        help="a word of the command that runs a Windows program; repeatable")
    parser.add_argument("--child", required=True, help="the built console_child.exe")
    parser.add_argument("--input", default=os.path.join(SOURCE, "inputs", "TENZOR.TXT"),
                        help="the sample input (default: the project's)")
    parser.add_argument("--cases", default=os.path.join(SOURCE, "tests", "cases"),
                        help="the end-to-end case folders, for the expected output")
    parser.add_argument("program")
    args, rest = parser.parse_known_args()
    LAUNCHER.extend(args.launcher)
    with open(os.path.join(args.cases, "sample", "expected.txt"), "rb") as f:
        EXPECTED["sample"] = f.read()
    with tempfile.TemporaryDirectory(prefix="tenzor-console-") as root:
        folder = os.path.join(root, "bin")
        os.makedirs(os.path.join(folder, "inputs"))
        shutil.copy2(args.program, os.path.join(folder, "tenzor.exe"))
        shutil.copyfile(args.input, os.path.join(folder, "inputs", "TENZOR.TXT"))
        shutil.copy2(args.child, os.path.join(root, "console_child.exe"))
        ROOT.update(folder=root, program=os.path.join(folder, "tenzor.exe"),
                    child=os.path.join(root, "console_child.exe"),
                    program_from_child="bin\\tenzor.exe")
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
