#!/usr/bin/env python3
"""The Windows build as a double-click starts it: in a console window of its own.

Usage: window_test.py --launcher WORD [--launcher WORD...] --prefix PREFIX
                      --screen SCREEN [--input FILE] [--cases FOLDER]
                      PROGRAM [unittest arguments]

Each run copies the program into a fresh temporary folder, with or without
inputs/TENZOR.TXT beside it, and starts it with Wine's wineconsole, which
gives it a console window as Windows does a program started from Explorer,
on a virtual X display of the run's own (Xvfb).  The text in the window is
read from the console's screen buffer by SCREEN (console_screen.exe), which
attaches to the program's console; the window itself is found, focused and
typed into with xdotool, and the program's exit status is wineconsole's.
Each case checks that the whole output is on the screen, that the window
stays open while no key is pressed, and that one key ends the program with
its status and closes the window.

Wine's desktop process, started once for each Wine server, chooses the
display driver of all the server's processes: in the build's prefix, which
the other tests use without a display, it may have found none, and then no
console gets a window (wineconsole ends at once with status 1).  So each
run has a Wine prefix of its own, a copy of the build's (PREFIX, made by
the launcher's words) that shares its drive C:, and so a Wine server of its
own, whose end ends all the run's Windows processes and nothing else's.

Exits with 77, saying why, where Xvfb, xdotool or Wine's wineconsole is
missing.
"""
import argparse
import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

SKIPPED = 77
# As cmake/wine-run.sh chooses them: Wine is started as the launcher
# starts it, without address randomization where its preloader is missing.
WINE_START = ["/bin/sh", os.path.join(SOURCE, "cmake", "wine-start.sh")]
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("WINESERVER", os.path.join(os.path.dirname(WINE), "wineserver"))

# Only a guard against a hang, for each step; a new Wine server with its
# services may take many seconds to start on a busy machine.
HANG_GUARD = 120.0
# How long a window that should stay open is watched for an early end.
QUIET = 2.0
# How often the screen and the window are looked at while waiting.
POLL = 0.1

# console_screen.exe's statuses: the screen written; no such process or
# console (yet, or any more).
SCREEN_WRITTEN = 0
SCREEN_NOT_THERE = 3

# Filled in by main().
ARGS = {}
EXPECTED = {}


def shown(screen):
    """Returns the screen for a message, without its blank rows at the end."""
    if screen is None:
        return None
    rows = list(screen)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def windows_path(path):
    """Returns the path as Wine's drive Z:, the Linux root, names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def die_with_parent():
    """Runs in a child before its program starts: a signal ends the child
    once the test's process is gone, even killed, so that no display
    outlives it."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def copy_prefix(source, target):
    """Makes a Wine prefix at target that has source's registry and, by a
    link, its drive C:; Wine finds it up to date and starts at once."""
    os.makedirs(os.path.join(target, "dosdevices"))
    for name in (".update-timestamp", "system.reg", "user.reg", "userdef.reg"):
        shutil.copy2(os.path.join(source, name), os.path.join(target, name))
    os.symlink(os.path.join(source, "drive_c"), os.path.join(target, "dosdevices", "c:"))
    os.symlink("/", os.path.join(target, "dosdevices", "z:"))


def end_process(process):
    """Ends a process of the test's own, if it has not ended, and reaps it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class ConsoleWindow:
    """The program, copied into a temporary folder of its own, started by
    wineconsole on a display and in a Wine prefix of its own; everything
    it started is ended when the block ends, however it ends."""

    def __init__(self, test, with_inputs):
        self.test = test
        self.with_inputs = with_inputs
        self.last_screen = None
        # What start() makes, each with the step that undoes it; they run
        # in reverse, each even when one before it fails.
        self.cleanup = contextlib.ExitStack()

    def __enter__(self):
        with self.cleanup:
            self.start()
            self.cleanup = self.cleanup.pop_all()
        return self

    def __exit__(self, *exception):
        self.cleanup.close()
        return False

    def start(self):
        self.root = tempfile.mkdtemp(prefix="tenzor-window-")
        self.cleanup.callback(shutil.rmtree, self.root)
        folder = os.path.join(self.root, "bin")
        os.makedirs(folder)
        self.program = os.path.join(folder, "tenzor.exe")
        shutil.copy2(ARGS["program"], self.program)
        if self.with_inputs:
            os.makedirs(os.path.join(folder, "inputs"))
            shutil.copyfile(ARGS["input"], os.path.join(folder, "inputs", "TENZOR.TXT"))
        shutil.copy2(ARGS["screen"], os.path.join(self.root, "console_screen.exe"))
        self.log = self.cleanup.enter_context(open(os.path.join(self.root, "log.txt"), "wb"))
        prefix = os.path.join(self.root, "prefix")
        copy_prefix(ARGS["prefix"], prefix)
        display_number = self.start_display()
        # Debian's Wine makes the folder of the server's socket in TMPDIR,
        # for each prefix anew: here it goes with the run's folder.
        self.env = dict(os.environ, DISPLAY=":%d" % display_number, WINEPREFIX=prefix,
                        WINEDEBUG="-all,err+virtual", WINEDLLOVERRIDES="mscoree,mshtml=",
                        TMPDIR=self.root)
        self.env.pop("WAYLAND_DISPLAY", None)
        # As Explorer starts a program: by its full path, in its own folder.
        # Wine's processes keep what they were given open long after the
        # program ends, so none of them gets the test's own output.
        self.process = subprocess.Popen(
            WINE_START + ["wineconsole.exe", windows_path(self.program)], cwd=folder,
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        self.cleanup.callback(end_process, self.process)
        self.cleanup.callback(self.end_wine)

    def start_display(self):
        """Starts Xvfb on a display number it finds free itself and returns
        the number once the display takes clients."""
        reader, writer = os.pipe()
        with open(reader, "rb", buffering=0) as numbers:
            try:
                display = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp"],
                    pass_fds=[writer], stdin=subprocess.DEVNULL, stdout=self.log,
                    stderr=self.log, start_new_session=True, preexec_fn=die_with_parent)
            finally:
                os.close(writer)
            self.cleanup.callback(end_process, display)
            number = b""
            deadline = time.monotonic() + HANG_GUARD
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([numbers], [], [], max(left, 0))
                chunk = numbers.read(16) if ready else b""
                if not chunk:
                    self.test.fail("Xvfb gave no display number: %s" % self.log_text())
                number += chunk
        return int(number)

    def end_wine(self):
        """Ends the run's Windows processes and its Wine server, which may
        still write the registry into the run's folder."""
        for option in ("-k", "-w"):
            subprocess.run([WINESERVER, option], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=HANG_GUARD)

    def log_text(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def ended(self):
        """Returns whether wineconsole has ended, and so the program."""
        return self.process.poll() is not None

    def screen(self):
        """Returns the console's screen as console_screen.exe writes it, or
        None while there is no program with a console to read."""
        report = os.path.join(self.root, "screen.txt")
        if os.path.exists(report):
            os.remove(report)
        # Not a pipe: the Wine processes it may start would hold it open.
        with open(os.path.join(self.root, "screen_errors.txt"), "w+b") as errors:
            done = subprocess.run(WINE_START + ["console_screen.exe", "tenzor.exe", "screen.txt"],
                                  cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=errors, timeout=HANG_GUARD)
            if done.returncode == SCREEN_NOT_THERE:
                return None
            errors.seek(0)
            self.test.assertEqual(done.returncode, SCREEN_WRITTEN, "console_screen.exe: %s"
                                  % errors.read().decode(errors="replace"))
        with open(report, encoding="utf-8", newline="\n") as f:
            self.last_screen = f.read().split("\n")[:-1]
        return self.last_screen

    def windows(self):
        """Returns the X windows of consoles shown on the display."""
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", r"^conhost\.exe$"],
                              env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=HANG_GUARD)
        return done.stdout.split()

    def wait_for(self, condition, what):
        """Returns once condition() holds; fails the test after HANG_GUARD
        seconds, or at once when the program ends first."""
        deadline = time.monotonic() + HANG_GUARD
        while not condition():
            if self.ended():
                self.test.fail("the program ended, status %d, while waiting for %s; screen %r; "
                               "log: %s" % (self.process.returncode, what,
                                            shown(self.last_screen), self.log_text()))
            if time.monotonic() > deadline:
                self.test.fail("gave up waiting for %s; screen %r; log: %s"
                               % (what, shown(self.last_screen), self.log_text()))
            time.sleep(POLL)

    def wait_for_end(self):
        """Returns the program's status once it has ended and its window is
        gone; fails the test after HANG_GUARD seconds."""
        try:
            status = self.process.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.test.fail("the program did not end after the key; screen %r"
                           % shown(self.last_screen))
        deadline = time.monotonic() + HANG_GUARD
        while self.windows():
            if time.monotonic() > deadline:
                self.test.fail("the console window stayed after the program's end")
            time.sleep(POLL)
        return status

    def type_key(self, key):
        """Types key, an X key name, into the console's window, as a user does
        once it has the keyboard."""
        windows = self.windows()
        self.test.assertEqual(len(windows), 1, "console windows on the display")
        # Xvfb has no window manager to give the window the focus.
        for command in (["windowfocus", "--sync", windows[0]], ["key", key]):
            subprocess.run(["xdotool"] + command, env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True, timeout=HANG_GUARD)


def expected_screen(text, height):
    """Returns the screen on which text alone was written, as
    console_screen.exe writes it, the buffer's height given."""
    rows = text.decode("ascii").split("\n")
    # The cursor stands after the last line break, at the start of a row.
    cursor, rows = len(rows) - 1, rows[:-1]
    return ["cursor 0 %d" % cursor] + rows + [""] * (height - len(rows))


class WindowCase(unittest.TestCase):
    """A program's run in its console window, up to the key that ends it."""

    def check_run(self, with_inputs, expected, key, status):
        with ConsoleWindow(self, with_inputs) as run:
            # The screen is read once the window is there, when the run's
            # Wine server is up: a process started while a new prefix's
            # server is still being set up may not find it (Debian's Wine:
            # "chdir to .../server-...: No such file or directory").
            run.wait_for(run.windows, "the console window")
            run.wait_for(lambda: run.screen() is not None, "the console's screen")
            height = len(run.last_screen) - 1
            screen = expected_screen(expected, height)
            run.wait_for(lambda: run.screen() == screen, "the whole output on the screen")
            # The output is all there; the window must stay until a key,
            # and nothing more be written on it.
            deadline = time.monotonic() + QUIET
            while time.monotonic() < deadline:
                self.assertFalse(run.ended(), "the program ended before a key")
                self.assertTrue(run.windows(), "the window closed before a key")
                time.sleep(POLL)
            self.assertEqual(run.screen(), screen)
            run.type_key(key)
            self.assertEqual(run.wait_for_end(), status)


class WithTheSample(WindowCase):
    """The sample beside the program: its tensor in the window."""

    def test_the_tensor_until_a_key(self):
        self.check_run(True, EXPECTED["sample"], "k", 0)


class WithoutInputs(WindowCase):
    """No inputs folder beside the program: the message in the window, and
    an arrow key, which gives no character, ends the wait as well."""

    def test_the_message_until_a_key(self):
        self.check_run(False, EXPECTED["missing_inputs_folder"], "Up", 1)


def missing_tool():
    """Returns why the cases cannot run here, or None when they can."""
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return "%s is not installed" % tool
    # The prefix holds a stand-in for each program that Wine has.
    if not os.path.exists(os.path.join(ARGS["prefix"], "drive_c", "windows", "system32",
                                       "wineconsole.exe")):
        return "Wine has no wineconsole"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", action="append", default=[], required=True,
                        help="a word of the command that runs a Windows program; repeatable")
    parser.add_argument("--prefix", required=True,
                        help="the Wine prefix that the launcher makes and uses")
    parser.add_argument("--screen", required=True, help="the built console_screen.exe")
    parser.add_argument("--input", default=os.path.join(SOURCE, "inputs", "TENZOR.TXT"),
                        help="the sample input (default: the project's)")
    parser.add_argument("--cases", default=os.path.join(SOURCE, "tests", "cases"),
                        help="the end-to-end case folders, for the expected output")
    parser.add_argument("program")
    args, rest = parser.parse_known_args()
    ARGS.update(program=args.program, input=args.input, screen=args.screen,
                prefix=os.path.abspath(args.prefix))
    for case in ("sample", "missing_inputs_folder"):
        with open(os.path.join(args.cases, case, "expected.txt"), "rb") as f:
            EXPECTED[case] = f.read()
    # The launcher makes the build's prefix, if no test has yet, under its
    # lock, and marks it made (cmake/wine-run.sh); only then is it copied.
    if not os.path.exists(os.path.join(ARGS["prefix"], ".tenzor-ready")):
        subprocess.run(args.launcher + ["cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=600)
    why = missing_tool()
    if why is not None:
        print("skip: %s" % why)
        return SKIPPED
    # A test ended from outside still ends its display and its Wine server.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    signal.signal(signal.SIGHUP, lambda number, frame: sys.exit(128 + number))
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
