#!/usr/bin/env python3
"""Runs the built program on one case folder and compares what it does.

A case folder holds:
  TENZOR.TXT       the input (absent: the inputs folder is empty)
  expected.txt     the exact bytes expected on standard output
  expected.windows.txt  the same for the Windows build, where it differs
  status           the expected exit status (absent: 0)
  expected_stderr.txt  the exact bytes expected on standard error (absent: none)
  setup            optional words, one a line:
                     no_inputs       no inputs folder beside the program
                     input_is_folder TENZOR.TXT is a folder
                     stdout_full     standard output is /dev/full
                     arguments       the program gets command-line arguments
                     input_fifo      TENZOR.TXT is a FIFO, given the file's text only
                                     once the introduction is out (Windows, which
                                     has no FIFOs: a plain file)
  folder_name      the name of the program's folder (absent: "bin")
  folder_length    the length the program's folder must have, as the program
                   sees it (bytes on Linux, UTF-16 units on Windows), its final
                   separator included: folders are added below folder_name
  folder_fill      the character those added folders are made of (absent: d)
  program_name     the name the program is copied under, without .exe
                   (absent: its own)
  status.windows   the expected exit status of the Windows build, where it
                   differs
  force_version    the value of TENZOR_FORCE_VERSION the program gets, whatever
                   --version says: a case of the forcing itself

The program is copied into a fresh temporary folder and started from another
working directory with standard input not a terminal.  With --version, the
program is forced to that version of the number text, its routines that scan
and format numbers (TENZOR_FORCE_VERSION); where it refuses it, as one this
processor cannot run, the case is skipped, and when every case was skipped
the runner ends with status 77.  Without it, the program gets no
TENZOR_FORCE_VERSION and takes its own choice.
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

VERSIONS = ("plain", "sse2", "avx2")
FORCING_VARIABLE = "TENZOR_FORCE_VERSION"
# The status and the line of a run whose forced version the processor
# cannot run (tensor/numtext/dispatch.cpp).
REFUSED_STATUS = 2
NOT_RUNNABLE = "tenzor: %s=%%s: this processor cannot run that version\n" % FORCING_VARIABLE
SKIPPED_STATUS = 77


def read_text(path, default):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def windows_path(launcher, path):
    """The path as the Windows program started by launcher sees it, asked of
    Wine: which drive stands for the Linux root (Z: in a new prefix) is the
    prefix's to say, not the runner's to guess."""
    if not launcher:
        raise SystemExit("--windows with a folder_length needs the --launcher of Wine")
    done = subprocess.run(launcher + ["winepath", "-w", path], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    seen = done.stdout.decode("utf-8", "replace").strip()
    if done.returncode != 0 or not seen or "\ufffd" in seen:
        raise SystemExit("winepath cannot tell the Windows path of %s: %r"
                         % (path, (done.stdout + done.stderr)[:500]))
    return seen


def seen_path(path, root, seen_root, windows):
    """The path, which lies below root, as the program sees it, where it
    sees root as seen_root; on Windows with backslashes."""
    rest = os.path.relpath(path, root)
    if windows:
        return seen_root + "\\" + rest.replace("/", "\\")
    return os.path.join(seen_root, rest)


def path_units(text, windows):
    """The length of a path as the program measures it: UTF-16 units on
    Windows, bytes on Linux."""
    if windows:
        return len(text.encode("utf-16-le")) // 2
    return len(text.encode("utf-8"))


def folder_part(units, fill, windows):
    """A folder name of exactly that many units: fill characters, then d."""
    each = path_units(fill, windows)
    return fill * (units // each) + "d" * (units % each)


def make_folder(root, seen_root, name, length, fill, windows):
    """Makes the folder root/name; with length, adds folders of fill
    characters below it, so that the folder, as the program sees it (root
    being seen_root), has that many units with its final separator."""
    folder = os.path.join(root, name)
    if length is not None:
        # Each added folder costs a separator and its name; no name may
        # pass the 255 bytes of the file systems below.
        seen = seen_path(folder, root, seen_root, windows)
        remaining = length - path_units(seen, windows) - 1
        most = 240 // len(fill.encode("utf-8")) * path_units(fill, windows)
        parts = []
        while remaining > 0:
            units = min(remaining - 1, most)
            if remaining - 1 - units == 1:
                units -= 1
            if units <= 0:
                break
            parts.append(folder_part(units, fill, windows))
            remaining -= units + 1
        if remaining != 0:
            raise SystemExit("cannot make a folder of length %d below %s" % (length, root))
        folder = os.path.join(folder, *parts)
    os.makedirs(folder)
    if length is not None:
        assert path_units(seen_path(folder, root, seen_root, windows), windows) + 1 == length
    return folder


INTRODUCTION = (b"\n  Program nacita z textoveho suboru tenzor T a vypise ho"
                b" na obrazovku.\n\n")


def run_on_fifo(command, cwd, env, fifo, source, expected):
    """Runs the program with the FIFO as its input file and returns what
    it did; the FIFO gets a writer and source's bytes only once the
    introduction has come out, while the program waits in the open."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        got = b""
        deadline = time.monotonic() + 10
        while len(got) < len(INTRODUCTION) and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.1)
            if ready:
                piece = os.read(process.stdout.fileno(), len(INTRODUCTION) - len(got))
                if not piece:
                    break
                got += piece
        # Without the introduction out the FIFO still gets its writer, so
        # that the program ends and what it wrote is compared.
        with open(fifo, "wb") as f:
            with open(source, "rb") as text:
                f.write(text.read())
        out, err = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if got != INTRODUCTION:
        # Shown as a difference of the output: what came before the writer.
        out = b"[before the FIFO had a writer: %r] " % got + out
    else:
        out = got + out
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def forcing_environment(case, version):
    """The environment of the program: this one's, with TENZOR_FORCE_VERSION
    the case's own, else version, else none; and whether version was what
    the program got."""
    env = dict(os.environ)
    env.pop(FORCING_VARIABLE, None)
    own = os.path.join(case, "force_version")
    if os.path.exists(own):
        with open(own, encoding="utf-8") as f:
            env[FORCING_VARIABLE] = f.read().rstrip("\n")
        return env, False
    if version:
        env[FORCING_VARIABLE] = version
    return env, bool(version)


def run_case(program, launcher, case, windows, version):
    """Returns the case's failures, and why it was skipped or None."""
    setup = read_text(os.path.join(case, "setup"), "").split()
    folder_name = read_text(os.path.join(case, "folder_name"), "bin")
    length_text = read_text(os.path.join(case, "folder_length"), "")
    length = int(length_text) if length_text else None
    fill = read_text(os.path.join(case, "folder_fill"), "d")
    program_name = read_text(os.path.join(case, "program_name"), "")
    expected_status = int(read_text(os.path.join(case, "status"), "0"))
    if windows:
        expected_status = int(read_text(os.path.join(case, "status.windows"),
                                        str(expected_status)))
    expected_path = os.path.join(case, "expected.txt")
    if windows and os.path.exists(os.path.join(case, "expected.windows.txt")):
        expected_path = os.path.join(case, "expected.windows.txt")
    with open(expected_path, "rb") as f:
        expected = f.read()
    stderr_path = os.path.join(case, "expected_stderr.txt")
    expected_stderr = None
    if os.path.exists(stderr_path):
        with open(stderr_path, "rb") as f:
            expected_stderr = f.read()

    env, forced = forcing_environment(case, version)

    with tempfile.TemporaryDirectory(prefix="tenzor-case-") as root:
        root = os.path.realpath(root)
        seen_root = root
        if windows and length is not None:
            seen_root = windows_path(launcher, root)
        folder = make_folder(root, seen_root, os.path.join("p", folder_name), length, fill,
                             windows)
        copy_name = os.path.basename(program)
        if program_name:
            copy_name = program_name + os.path.splitext(copy_name)[1]
        copy = os.path.join(folder, copy_name)
        shutil.copy2(program, copy)
        if "no_inputs" not in setup:
            inputs = os.path.join(folder, "inputs")
            os.makedirs(inputs)
            source = os.path.join(case, "TENZOR.TXT")
            if "input_is_folder" in setup:
                os.makedirs(os.path.join(inputs, "TENZOR.TXT"))
            elif "input_fifo" in setup and not windows:
                os.mkfifo(os.path.join(inputs, "TENZOR.TXT"))
            elif os.path.exists(source):
                shutil.copyfile(source, os.path.join(inputs, "TENZOR.TXT"))
        elsewhere = os.path.join(root, "elsewhere")
        os.makedirs(elsewhere)
        command = launcher + [copy]
        if "arguments" in setup:
            command += ["TENZOR.TXT", "-h", "--help", "/?"]
        stdout_target = subprocess.PIPE
        full = None
        if "stdout_full" in setup:
            full = open("/dev/full", "wb")
            stdout_target = full
        try:
            if "input_fifo" in setup and not windows:
                done = run_on_fifo(command, elsewhere, env,
                                   os.path.join(folder, "inputs", "TENZOR.TXT"),
                                   os.path.join(case, "TENZOR.TXT"), expected)
            else:
                done = subprocess.run(command, cwd=elsewhere, env=env, stdin=subprocess.DEVNULL,
                                      stdout=stdout_target, stderr=subprocess.PIPE, timeout=120)
        finally:
            if full is not None:
                full.close()
    out = done.stdout if done.stdout is not None else b""
    err = done.stderr
    failures = []
    if windows:
        # Text mode ends every line in CR LF, and nothing else has a CR.
        for name, text in (("output", out), ("error", err)):
            if text.count(b"\r\n") != text.count(b"\n") or text.count(b"\r") != text.count(b"\n"):
                failures.append("lines of standard %s do not all end in CR LF: %r"
                                % (name, text[:200]))
        out = out.replace(b"\r\n", b"\n")
        err = err.replace(b"\r\n", b"\n")
    # A refusal comes before the program writes anything.
    if (forced and done.returncode == REFUSED_STATUS and not out
            and err == (NOT_RUNNABLE % version).encode("utf-8") and not failures):
        return [], "this processor cannot run %s" % version
    if done.returncode != expected_status:
        failures.append("status %d, expected %d" % (done.returncode, expected_status))
    if "stdout_full" not in setup and out != expected:
        failures.append("standard output differs:\n--- got\n%r\n--- expected\n%r"
                        % (out[:2000], expected[:2000]))
    if expected_stderr is not None and err != expected_stderr:
        failures.append("standard error differs:\n--- got\n%r\n--- expected\n%r"
                        % (err, expected_stderr))
    elif expected_stderr is None and err:
        failures.append("unexpected standard error: %r" % err[:2000])
    return failures, None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the built program")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command to start it with, e.g. wine; repeatable")
    parser.add_argument("--windows", action="store_true",
                        help="the program is a Windows build: lines end in CR LF, "
                             "paths as Wine maps them")
    parser.add_argument("--version", choices=VERSIONS,
                        help="the version of the number text the program is forced to")
    parser.add_argument("cases", nargs="+", help="case folders")
    args = parser.parse_args()
    launcher = args.launcher
    bad = 0
    skipped = 0
    for case in args.cases:
        failures, skip = run_case(os.path.realpath(args.program), launcher, case, args.windows,
                                  args.version)
        name = os.path.basename(os.path.normpath(case))
        if failures:
            bad += 1
            print("FAIL %s" % name)
            for failure in failures:
                print("  " + failure)
        elif skip:
            skipped += 1
            print("skip %s: %s" % (name, skip))
        else:
            print("ok   %s" % name)
    if bad:
        return 1
    return SKIPPED_STATUS if skipped == len(args.cases) else 0


if __name__ == "__main__":
    sys.exit(main())
