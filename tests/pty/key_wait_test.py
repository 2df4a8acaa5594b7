#!/usr/bin/env python3
"""The program's wait for a key, on a pseudo-terminal and without one.

Usage: key_wait_test.py [--input FILE] [--cases FOLDER] PROGRAM [unittest arguments]

The program is copied into a fresh temporary folder, once with
inputs/TENZOR.TXT beside it and once without an inputs folder.  On a
terminal it runs under a small session leader (this script again, started
with --session as its first argument) that holds the pseudo-terminal as its
controlling terminal, as a shell does: it starts the program in a process
group of its own, hands it the terminal or not, takes the terminal back or
gives it again when told, and reports every stop, continuation and end of
the program on a pipe.  The test holds the master side, where it types keys
and reads the screen, and a descriptor of the slave side, where it looks at
the terminal's settings and at what is left of the terminal's input once
the program is gone -- what a shell would read next.
"""
import argparse
import errno
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Only a guard against a hang: nothing here should take a fraction of it.
HANG_GUARD = 10.0
# How long a program that should go on waiting is watched for an early end.
QUIET = 0.3

# Filled in by main(): the program's two folders and the expected output.
PROGRAM = {}
EXPECTED = {}

IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)


# --- The session leader ------------------------------------------------------


def session_main(argv):
    """Runs as the terminal's session leader; see the module's description."""
    parser = argparse.ArgumentParser(prog="key_wait_test.py --session")
    parser.add_argument("--report", type=int, required=True)
    parser.add_argument("--control", type=int, required=True)
    parser.add_argument("--stdout", type=int)
    parser.add_argument("--background", action="store_true")
    parser.add_argument("--no-ctty", action="store_true")
    parser.add_argument("--ignore", action="append", default=[])
    parser.add_argument("program")
    args = parser.parse_args(argv)
    report, control = args.report, args.control

    def say(line):
        os.write(report, (line + "\n").encode())

    if not args.no_ctty:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    # Like a shell: job control signals and a hang-up do not touch the leader.
    for number in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)
    foreground = not args.background and not args.no_ctty

    pid = os.fork()
    if pid != 0 and args.stdout is not None:
        os.close(args.stdout)  # the pipe ends with the program
    if pid == 0:
        try:
            os.setpgid(0, 0)
            if foreground:
                os.tcsetpgrp(0, os.getpid())
            if args.stdout is not None:
                os.dup2(args.stdout, 1)
                os.close(args.stdout)
            os.close(report)
            os.close(control)
            for number in signal.valid_signals():
                if number not in (signal.SIGKILL, signal.SIGSTOP):
                    try:
                        signal.signal(number, signal.SIG_DFL)
                    except (OSError, ValueError):
                        pass
            for name in args.ignore:
                signal.signal(getattr(signal, name), signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.execv(args.program, [args.program])
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass  # the child has done it and gone on to the program already
    if foreground:
        os.tcsetpgrp(0, pid)
    say("started %d" % pid)

    ended = False
    pending = b""
    while True:
        ready, _, _ = select.select([control], [], [], 0.01)
        if ready:
            data = os.read(control, 4096)
            if not data:
                break
            pending += data
            while b"\n" in pending:
                command, pending = pending.split(b"\n", 1)
                if command == b"take":
                    os.tcsetpgrp(0, os.getpgrp())
                    say("took")
                elif command == b"give":
                    os.tcsetpgrp(0, pid)
                    say("gave")
        if not ended:
            done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED | os.WCONTINUED)
            if done == 0:
                continue
            if os.WIFSTOPPED(status):
                say("stopped %d" % os.WSTOPSIG(status))
            elif os.WIFCONTINUED(status):
                say("continued")
            elif os.WIFSIGNALED(status):
                say("signaled %d" % os.WTERMSIG(status))
                ended = True
            else:
                say("exited %d" % os.WEXITSTATUS(status))
                ended = True
    if not ended:
        os.killpg(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    return 0


# --- The test's side of a session ---------------------------------------------


def shell_settings(fd):
    """Gives the terminal settings a shell would leave, with a few marks of
    their own, so that a program that puts back settings of its choosing
    rather than the ones it found is caught; returns them."""
    settings = termios.tcgetattr(fd)
    settings[LFLAG] |= termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
    settings[LFLAG] &= ~termios.ECHOCTL
    settings[IFLAG] |= termios.ICRNL | termios.IXON
    settings[CC] = list(settings[CC])
    settings[CC][termios.VMIN] = b"\x02"
    settings[CC][termios.VTIME] = b"\x07"
    settings[CC][termios.VEOL] = b"\x1d"
    termios.tcsetattr(fd, termios.TCSANOW, settings)
    return termios.tcgetattr(fd)


class Session:
    """A run of the program under the session leader on a new pseudo-terminal."""

    def __init__(self, test, folder, stdout="terminal", background=False, no_ctty=False,
                 ignore=(), type_ahead=b""):
        self.test = test
        self.screen = bytearray()
        self.piped = bytearray()
        self.reports = []
        self.taken = 0
        self.report = None
        self.report_text = b""
        self.piped_fd = None
        self.piped_ended = False
        self.output_file = None
        self.echo_from = 0
        self.master, self.slave = os.openpty()
        self.before = shell_settings(self.slave)
        if type_ahead:
            os.write(self.master, type_ahead)
            self.wait_for(lambda: bytes(self.screen) == type_ahead, "the type-ahead's echo")
            del self.screen[:]
        report_read, report_write = os.pipe()
        control_read, self.control = os.pipe()
        passed = [report_write, control_read]
        command = [sys.executable, os.path.abspath(__file__), "--session",
                   "--report", str(report_write), "--control", str(control_read)]
        if stdout == "pipe":
            self.piped_fd, piped_write = os.pipe()
            passed.append(piped_write)
            command += ["--stdout", str(piped_write)]
        elif stdout == "file":
            self.output_file = tempfile.TemporaryFile()
            passed.append(os.dup(self.output_file.fileno()))
            command += ["--stdout", str(passed[-1])]
        if background:
            command.append("--background")
        if no_ctty:
            command.append("--no-ctty")
        for name in ignore:
            command += ["--ignore", name]
        command.append(PROGRAM[folder])
        self.leader = subprocess.Popen(command, stdin=self.slave, stdout=self.slave,
                                       stderr=self.slave, pass_fds=passed,
                                       start_new_session=True)
        for fd in passed:
            os.close(fd)
        self.report = report_read
        try:
            started = self.next_report()
            test.assertTrue(started.startswith("started "), started)
            self.pid = int(started.split()[1])
        except BaseException:
            self.__exit__()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        os.close(self.control)
        try:
            self.leader.wait(HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.leader.kill()
            self.leader.wait()
        for fd in (self.master, self.slave, self.report, self.piped_fd):
            if fd is not None:
                os.close(fd)
        if self.output_file is not None:
            self.output_file.close()
        return False

    def pump(self, timeout):
        """Takes in what the screen, the piped output and the reports have
        ready within timeout seconds; returns nothing."""
        piped_fd = None if self.piped_ended else self.piped_fd
        sources = {self.master: self.screen, piped_fd: self.piped, self.report: None}
        ready, _, _ = select.select([fd for fd in sources if fd is not None], [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
                data = b""
            if fd == self.report:
                if not data:
                    self.test.fail("the session leader ended early: %r" % self.describe())
                self.report_text += data
                while b"\n" in self.report_text:
                    line, self.report_text = self.report_text.split(b"\n", 1)
                    self.reports.append(line.decode())
            elif data:
                sources[fd] += data
            elif fd == piped_fd:
                self.piped_ended = True

    def output(self):
        """Returns what the program wrote to its standard output when that
        is not the terminal, once it has ended."""
        if self.output_file is not None:
            self.output_file.seek(0)
            return self.output_file.read()
        self.wait_for(lambda: self.piped_ended, "the end of the pipe")
        return bytes(self.piped)

    def describe(self):
        """Returns what was seen so far, for a failure message."""
        return {"screen": bytes(self.screen), "piped": bytes(self.piped),
                "reports": self.reports}

    def wait_for(self, condition, what, timeout=HANG_GUARD):
        """Returns once condition() holds; fails the test after timeout seconds."""
        deadline = time.monotonic() + timeout
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0:
                self.test.fail("gave up waiting for %s; saw %r" % (what, self.describe()))
            self.pump(min(left, 0.01))

    def next_report(self, timeout=HANG_GUARD, required=True):
        """Returns the leader's next report; None when there is none within
        timeout seconds and none is required."""
        deadline = time.monotonic() + timeout
        while len(self.reports) <= self.taken:
            left = deadline - time.monotonic()
            if left <= 0:
                if required:
                    self.test.fail("no report from the session leader; saw %r" % self.describe())
                return None
            self.pump(min(left, 0.01))
        self.taken += 1
        return self.reports[self.taken - 1]

    def reports_within(self, timeout):
        """Returns the leader's reports that come within timeout seconds."""
        reports = []
        report = self.next_report(timeout, required=False)
        while report is not None:
            reports.append(report)
            report = self.next_report(timeout, required=False)
        return reports

    def command(self, word, answer):
        """Has the leader take or give the terminal; returns nothing."""
        os.write(self.control, word.encode() + b"\n")
        self.test.assertEqual(self.next_report(), answer)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def echo_off(self):
        """Returns whether the terminal has echo off, as during the wait."""
        return not self.settings()[LFLAG] & termios.ECHO

    def wait_until_waiting(self, expected):
        """Returns the wait's settings once the program has written all of
        expected on the screen and turned echo off."""
        expected = expected.replace(b"\n", b"\r\n")
        self.wait_for(lambda: len(self.screen) >= len(expected) and self.echo_off(),
                      "the whole output and the key wait")
        self.test.assertEqual(bytes(self.screen), expected)
        self.echo_from = len(self.screen)
        return self.settings()

    def input_queued(self):
        """Returns how many bytes of the terminal's input wait to be read."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]

    def type(self, keys):
        """Types keys on the terminal; returns nothing."""
        os.write(self.master, keys)

    def check_left_as_found(self, leftover=b""):
        """Checks that the terminal has its settings from before the program,
        that nothing was echoed since the wait began and that what is left
        of its input is leftover; returns nothing."""
        self.test.assertEqual(self.settings(), self.before, "the terminal's settings")
        os.write(self.master, b"END\n")
        typed = b""
        deadline = time.monotonic() + HANG_GUARD
        while not typed.endswith(b"END\n"):
            left = deadline - time.monotonic()
            self.test.assertGreater(left, 0, "the terminal's input: %r" % typed)
            ready, _, _ = select.select([self.slave], [], [], left)
            if ready:
                typed += os.read(self.slave, 4096)
        self.test.assertEqual(typed, leftover + b"END\n", "left in the terminal's input")
        self.wait_for(lambda: self.screen.endswith(b"END\r\n"), "the echo of END")
        self.test.assertEqual(bytes(self.screen[self.echo_from:]), b"END\r\n",
                              "echoed on the screen")


def signal_number(name):
    return int(getattr(signal, name))


# --- The tests ------------------------------------------------------------------


class OutputBeforeTheWait(unittest.TestCase):
    """All of the output is out before the wait, which holds until a key."""

    CASES = [
        # name, program folder, expected output, status
        ("tensor", "with_inputs", "sample", 0),
        ("no inputs folder", "without_inputs", "missing_inputs_folder", 1),
    ]

    def test_output_is_out_and_the_program_waits_for_a_key(self):
        for name, folder, expected, status in self.CASES:
            with self.subTest(name), Session(self, folder) as run:
                waiting = run.wait_until_waiting(EXPECTED[expected])
                self.assertFalse(waiting[LFLAG] & termios.ICANON, "canonical input in the wait")
                self.assertIsNone(run.next_report(QUIET, required=False),
                                  "the program ended before a key")
                run.type(b"k")
                self.assertEqual(run.next_report(), "exited %d" % status)
                run.check_left_as_found()


def mapped_bytes(pid):
    """Returns the bytes of address space the process pid has mapped."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize in the status of process %d" % pid)


class StorageBeforeTheWait(unittest.TestCase):
    """The tensor's storage is back with the system when the wait begins:
    the program that held half a million arrays, 4.8 MB of them, maps no
    more while it waits than the one that held the sample's few."""

    def test_the_storage_is_given_back_before_the_wait(self):
        waiting = {}
        for folder, expected in (("with_inputs", EXPECTED["sample"]),
                                 ("with_many_arrays", EXPECTED["many_arrays"])):
            with Session(self, folder) as run:
                run.wait_until_waiting(expected)
                waiting[folder] = mapped_bytes(run.pid)
                run.type(b"k")
                self.assertEqual(run.next_report(), "exited 0")
        self.assertLess(abs(waiting["with_many_arrays"] - waiting["with_inputs"]), 1 << 20,
                        "bytes mapped in the wait: %s" % waiting)


class OutputNotOnTheTerminal(unittest.TestCase):
    """Output that goes elsewhere than the terminal has no reader there to
    wait for: the program ends by itself and leaves the terminal alone, its
    settings and what was typed ahead for the shell."""

    CASES = [
        # name, program folder, expected output, standard output, status
        ("tensor into a pipe", "with_inputs", "sample", "pipe", 0),
        ("tensor into a file", "with_inputs", "sample", "file", 0),
        ("no inputs folder, into a pipe", "without_inputs", "missing_inputs_folder", "pipe", 1),
        ("no inputs folder, into a file", "without_inputs", "missing_inputs_folder", "file", 1),
    ]

    def test_it_ends_without_the_wait(self):
        for name, folder, expected, stdout, status in self.CASES:
            with self.subTest(name), Session(self, folder, stdout=stdout,
                                             type_ahead=b"x") as run:
                self.assertEqual(run.next_report(), "exited %d" % status)
                self.assertEqual(run.output(), EXPECTED[expected])
                self.assertEqual(bytes(run.screen), b"")
                run.check_left_as_found(b"x")


class KeysEndTheWait(unittest.TestCase):
    """One key, however many bytes it sends, ends the wait, unechoed, and
    nothing of it is left for the shell, nor of anything typed or pasted
    with it; keys typed after the program has ended are."""

    KEYS = [
        # name, bytes typed at once
        ("letter", b"k"),
        ("Enter", b"\r"),
        ("Ctrl+C", b"\x03"),
        ("Ctrl+Z", b"\x1a"),
        ("Ctrl+\\", b"\x1c"),
        ("Ctrl+D", b"\x04"),
        ("Ctrl+S", b"\x13"),
        ("Ctrl+V", b"\x16"),
        ("Escape", b"\x1b"),
        ("Up", b"\x1b[A"),
        ("Up, keypad mode", b"\x1bOA"),
        ("F1", b"\x1bOP"),
        ("F5", b"\x1b[15~"),
        ("Ctrl+Up", b"\x1b[1;5A"),
        ("F1, Linux console", b"\x1b[[A"),
        ("Alt+x", b"\x1bx"),
        ("Alt+Up", b"\x1b\x1b[A"),
        ("Alt+\u00e9", "\x1b\u00e9".encode()),
        ("Shift+F1, older form", b"\x1bO2P"),
        ("two-byte character", "\u00e9".encode()),
        ("three-byte character", "\u20ac".encode()),
        ("four-byte character", "\U0001f600".encode()),
        ("letter, then another", b"ab"),
        ("Up, then a letter", b"\x1b[Ax"),
        ("F1, then a letter", b"\x1bOPx"),
        ("F5, then a letter", b"\x1b[15~x"),
        ("F1 of the Linux console, then a letter", b"\x1b[[Ax"),
        ("Alt+Up, then a letter", b"\x1b\x1b[Ax"),
        ("Alt+\u00e9, then a letter", "\x1b\u00e9!".encode()),
        ("two-byte character, then a letter", "\u00e9!".encode()),
        ("three-byte character, then a letter", "\u20ac!".encode()),
        ("Up, then Down", b"\x1b[A\x1b[B"),
        ("a pasted command", b"Xecho PASTE\n"),
        ("a pasted command after Up", b"\x1b[Aecho PASTE\r"),
        ("pasted lines", b"Xecho ONE\necho TWO\n\x04"),
        ("a long paste", b"X" + b"echo PASTE; " * 300 + b"\n"),
    ]

    def test_each_key(self):
        for name, typed in self.KEYS:
            with self.subTest(name), Session(self, "with_inputs") as run:
                run.wait_until_waiting(EXPECTED["sample"])
                run.type(typed)
                self.assertEqual(run.next_report(), "exited 0")
                run.check_left_as_found()

    # The rest of a key may come a moment after its first byte, and a paste
    # in pieces, as over a slow link; the program gives each 50 ms.  A run
    # in which this test was itself held up for longer than TAIL_LATE
    # between two pieces proves nothing and is tried again.
    PIECES = [
        # name, the pieces typed one after another
        ("Up", [b"\x1b", b"[A"]),
        ("F5", [b"\x1b", b"[15~"]),
        ("three-byte character", [b"\xe2", b"\x82\xac"]),
        ("a paste in pieces", [b"X", b"echo ONE\n", b"echo TWO\n", b"echo THREE\n"]),
    ]
    TAIL_LATE = 0.03
    TRIES = 5

    def test_what_comes_in_pieces_is_still_one_key_or_one_paste(self):
        for name, pieces in self.PIECES:
            with self.subTest(name):
                for _ in range(self.TRIES):
                    with Session(self, "with_inputs") as run:
                        run.wait_until_waiting(EXPECTED["sample"])
                        late = False
                        typed = None
                        for piece in pieces:
                            if typed is not None:
                                run.wait_for(lambda: run.input_queued() == 0,
                                             "the bytes before taken")
                            run.type(piece)
                            now = time.monotonic()
                            late = late or (typed is not None and now - typed > self.TAIL_LATE)
                            typed = now
                        self.assertEqual(run.next_report(), "exited 0")
                        if late:
                            continue
                        run.check_left_as_found()
                        break
                else:
                    self.fail("this test was held up in every try")


class SignalsDuringTheWait(unittest.TestCase):
    """Signals during the wait leave the terminal as the program found it."""

    ENDING = ["SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT"]

    def test_an_ending_signal_restores_the_terminal_and_ends_the_program(self):
        for name in self.ENDING:
            with self.subTest(name), Session(self, "with_inputs") as run:
                run.wait_until_waiting(EXPECTED["sample"])
                os.kill(run.pid, signal_number(name))
                self.assertEqual(run.next_report(), "signaled %d" % signal_number(name))
                run.check_left_as_found()

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As under nohup, or for a job a shell without job control started.
        for name in self.ENDING + ["SIGTSTP"]:
            with self.subTest(name), Session(self, "with_inputs", ignore=[name]) as run:
                run.wait_until_waiting(EXPECTED["sample"])
                os.kill(run.pid, signal_number(name))
                # The signal is pending before the key can be read.
                run.type(b"k")
                self.assertEqual(run.next_report(), "exited 0")
                run.check_left_as_found()

    def test_a_stop_restores_the_terminal_and_a_continuation_resumes_the_wait(self):
        with Session(self, "with_inputs") as run:
            waiting = run.wait_until_waiting(EXPECTED["sample"])
            os.kill(run.pid, signal.SIGTSTP)
            self.assertEqual(run.next_report(), "stopped %d" % signal.SIGTSTP)
            self.assertEqual(run.settings(), run.before, "the settings while stopped")
            os.kill(run.pid, signal.SIGCONT)
            self.assertEqual(run.next_report(), "continued")
            run.wait_for(run.echo_off, "echo off again")
            self.assertEqual(run.settings(), waiting)
            self.assertIsNone(run.next_report(QUIET, required=False))
            run.type(b"\x1b[A")
            self.assertEqual(run.next_report(), "exited 0")
            run.check_left_as_found()

    def test_stopped_and_sent_to_the_background_then_brought_back(self):
        # As a shell's bg and fg do after a stop: the shell takes the
        # terminal back; the program must not change its settings while in
        # the background, and waits again once in the foreground.
        with Session(self, "with_inputs") as run:
            waiting = run.wait_until_waiting(EXPECTED["sample"])
            os.kill(run.pid, signal.SIGTSTP)
            self.assertEqual(run.next_report(), "stopped %d" % signal.SIGTSTP)
            run.command("take", "took")
            os.killpg(run.pid, signal.SIGCONT)
            # It may stop again when it touches the terminal, before or
            # after its continuation is seen.
            for report in run.reports_within(QUIET):
                self.assertIn(report, ("continued", "stopped %d" % signal.SIGTTOU))
            self.assertEqual(run.settings(), run.before, "the settings in the background")
            run.command("give", "gave")
            os.killpg(run.pid, signal.SIGCONT)
            run.wait_for(run.echo_off, "echo off again")
            self.assertEqual(run.settings(), waiting)
            run.type(b"k")
            # The leader may see the continuation only after the program
            # has already taken up the wait again.
            report = run.next_report()
            while report == "continued":
                report = run.next_report()
            self.assertEqual(report, "exited 0")
            run.check_left_as_found()

    def test_a_hang_up_of_the_terminal_ends_the_wait(self):
        with Session(self, "with_inputs") as run:
            run.wait_until_waiting(EXPECTED["sample"])
            os.close(run.master)
            run.master = None
            self.assertIn(run.next_report(), ("exited 0", "signaled %d" % signal.SIGHUP))


class NotTheTerminalsForeground(unittest.TestCase):
    """A program that does not have the terminal does not wait on it."""

    CASES = [
        ("in the background", {"background": True}),
        ("in another session", {"no_ctty": True}),
    ]

    def test_it_ends_at_once_and_leaves_the_terminal_alone(self):
        for name, options in self.CASES:
            with self.subTest(name), Session(self, "with_inputs", type_ahead=b"x",
                                             **options) as run:
                self.assertEqual(run.next_report(), "exited 0")
                screen = EXPECTED["sample"].replace(b"\n", b"\r\n")
                run.wait_for(lambda: len(run.screen) >= len(screen), "the output")
                self.assertEqual(bytes(run.screen), screen)
                run.echo_from = len(run.screen)
                run.check_left_as_found(b"x")


def stdin_dev_null():
    return os.open(os.devnull, os.O_RDONLY)


def stdin_empty_pipe():
    """Returns the read end of a pipe whose write end is closed."""
    read_end, write_end = os.pipe()
    os.close(write_end)
    return read_end


def stdin_folder():
    """Returns a descriptor of a folder, which cannot be read."""
    return os.open(SOURCE, os.O_RDONLY | os.O_DIRECTORY)


class PlainRun:
    """A run of the program without a terminal on standard input, its
    standard output a pipe or a terminal of its own that is not its
    controlling terminal."""

    def __init__(self, folder, stdin, stdout_terminal, close_stdin=False):
        self.master = self.slave = None
        stdout = subprocess.PIPE
        if stdout_terminal:
            self.master, self.slave = os.openpty()
            stdout = self.slave
        self.process = subprocess.Popen([PROGRAM[folder]], stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE, start_new_session=True,
                                        preexec_fn=(lambda: os.close(0)) if close_stdin else None)
        if self.slave is not None:
            os.close(self.slave)
        self.out = self.master if stdout_terminal else self.process.stdout.fileno()
        self.output = b""

    def read_output(self, length):
        """Returns the output once length bytes of it have come, or fewer
        at its end or after HANG_GUARD seconds."""
        deadline = time.monotonic() + HANG_GUARD
        while len(self.output) < length and time.monotonic() < deadline:
            ready, _, _ = select.select([self.out], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.out, 65536)
                except OSError as error:
                    if error.errno != errno.EIO:
                        raise
                    data = b""
                if not data:
                    break
                self.output += data
        return self.output

    def finish(self):
        """Returns the status, the output and the standard error once the
        program has ended (killed after HANG_GUARD seconds)."""
        try:
            status = self.process.wait(HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.read_output(1 << 30)
        err = self.process.stderr.read()
        return status, self.output, err

    def close(self):
        """Ends the program if it still runs and gives back its descriptors."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream is not None:
                stream.close()
        if self.master is not None:
            os.close(self.master)


def on_screen(text, stdout_terminal):
    """Returns text as it comes out of the terminal when it goes there."""
    return text.replace(b"\n", b"\r\n") if stdout_terminal else text


def run_plain(folder, stdin, stdout_terminal, close_stdin=False):
    """Returns the program's status, output and standard error."""
    run = PlainRun(folder, stdin, stdout_terminal, close_stdin)
    try:
        return run.finish()
    finally:
        run.close()


class WithoutATerminal(unittest.TestCase):
    """Standard input that is not a terminal: with output on a terminal, one
    byte or nothing to wait for; with output elsewhere, no wait at all."""

    STDINS = [
        # name, descriptor maker (None: standard input closed)
        ("/dev/null", stdin_dev_null),
        ("closed", None),
        ("an empty pipe at its end", stdin_empty_pipe),
        ("a folder", stdin_folder),
    ]
    FOLDERS = [
        ("with_inputs", "sample", 0),
        ("without_inputs", "missing_inputs_folder", 1),
    ]

    def test_nothing_to_read_ends_the_wait_at_once(self):
        for stdin_name, make in self.STDINS:
            for folder, expected, status in self.FOLDERS:
                for stdout_terminal in (True, False):
                    with self.subTest(stdin=stdin_name, folder=folder,
                                      stdout_terminal=stdout_terminal):
                        fd = make() if make else None
                        try:
                            result = run_plain(folder, fd, stdout_terminal,
                                               close_stdin=make is None)
                        finally:
                            if fd is not None:
                                os.close(fd)
                        self.assertEqual(result, (status, on_screen(EXPECTED[expected],
                                                                    stdout_terminal), b""))

    def test_one_byte_is_read_from_a_pipe_for_output_on_a_terminal(self):
        # Output elsewhere reads nothing.
        for stdout_terminal, left in ((True, b"b"), (False, b"ab")):
            with self.subTest(stdout_terminal=stdout_terminal):
                read_end, write_end = os.pipe()
                os.write(write_end, b"ab")
                os.close(write_end)
                try:
                    result = run_plain("with_inputs", read_end, stdout_terminal)
                    self.assertEqual(result, (0, on_screen(EXPECTED["sample"], stdout_terminal),
                                              b""))
                    self.assertEqual(os.read(read_end, 16), left)
                finally:
                    os.close(read_end)

    def test_an_open_pipe_is_waited_on_for_output_on_a_terminal(self):
        for stdout_terminal in (True, False):
            with self.subTest(stdout_terminal=stdout_terminal):
                read_end, write_end = os.pipe()
                run = PlainRun("with_inputs", read_end, stdout_terminal)
                os.close(read_end)
                try:
                    expected = on_screen(EXPECTED["sample"], stdout_terminal)
                    self.assertEqual(run.read_output(len(expected)), expected)
                    if stdout_terminal:
                        with self.assertRaises(subprocess.TimeoutExpired,
                                               msg="ended before a byte"):
                            run.process.wait(QUIET)
                        os.write(write_end, b"k")
                    self.assertEqual(run.finish(), (0, expected, b""))
                finally:
                    os.close(write_end)
                    run.close()


# --- Setting up -------------------------------------------------------------------


def make_program_folder(root, name, program, input_file):
    """Returns the path of a copy of program in root/name/bin, with
    inputs/TENZOR.TXT beside it when input_file is given."""
    folder = os.path.join(root, name, "bin")
    os.makedirs(folder)
    copy = os.path.join(folder, "tenzor")
    shutil.copy2(program, copy)
    if input_file is not None:
        os.mkdir(os.path.join(folder, "inputs"))
        shutil.copyfile(input_file, os.path.join(folder, "inputs", "TENZOR.TXT"))
    return copy


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--session":
        return session_main(sys.argv[2:])
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", default=os.path.join(SOURCE, "inputs", "TENZOR.TXT"),
                        help="the sample input (default: the project's)")
    parser.add_argument("--cases", default=os.path.join(SOURCE, "tests", "cases"),
                        help="the end-to-end case folders, for the expected output")
    parser.add_argument("program")
    args, rest = parser.parse_known_args()
    program, input_file = os.path.abspath(args.program), os.path.abspath(args.input)
    for case in ("sample", "missing_inputs_folder"):
        with open(os.path.join(args.cases, case, "expected.txt"), "rb") as f:
            EXPECTED[case] = f.read()
    with tempfile.TemporaryDirectory(prefix="tenzor-key-wait-") as root:
        # The program's folder seen from its working directory must not matter.
        os.chdir(root)
        PROGRAM["with_inputs"] = make_program_folder(root, "with", program, input_file)
        PROGRAM["without_inputs"] = make_program_folder(root, "without", program, None)
        # Half a million empty rows: a middle array of 4 MB and the rows'
        # half a megabyte of addresses, but only as many line ends to print.
        many_arrays = os.path.join(root, "many_arrays.txt")
        with open(many_arrays, "w") as f:
            f.write("1 500000 0\n")
        EXPECTED["many_arrays"] = (
            EXPECTED["sample"].split(b"  Z textoveho")[0]
            + b"  Z textoveho suboru bol nacitany tenzor T radu m x n x o = 1x500000x0:\n"
            + b"\n  m = 1:\n" + b"\n" * 500000)
        PROGRAM["with_many_arrays"] = make_program_folder(root, "many", program, many_arrays)
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        os.chdir(SOURCE)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
