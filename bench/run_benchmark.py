#!/usr/bin/env python3
"""Measures tenzor against the plain-way baseline (bench/baseline.cpp:
fscanf and printf) and a standard-library peer (bench/stdlib_peer.cpp:
std::from_chars and std::to_chars).

    bench/run_benchmark.py [--smoke [--bin FOLDER]] [--pairs N] [--warmup N]
                           [--reference PROGRAM] [--no-linearity]
                           [--no-micro] [--no-windows]

Builds the Release benchmarks (the bench preset, in build/bench), writes
tensor files with the generator, puts each one as inputs/TENZOR.TXT beside
a copy of tenzor and checks that tenzor, the baseline and the peer print
the same bytes, and end with the same status, on it.  --smoke stops there,
on tiny files; with --bin it takes the programs of a build made already
(the test bench.smoke, which the sanitizers' build runs).

The full run then times whole runs with hyperfine, in pairs: each pair is
one hyperfine invocation that runs the programs compared back to back,
once each after a warm-up, the order turned round from one pair to the
next.  A ratio is taken within each pair, and a figure is the median of
the pairs' ratios, with their least and greatest and the number of pairs;
the median time of each program is shown beside it.  Peak memory comes
from GNU time, the median of five runs of each program.  The figures, with
PASS or FAIL against their targets, or REPORT where they have none:

  100x1000x100  tenzor / baseline wall time, at most 0.05; peak memory
                against the baseline's (REPORT); tenzor / peer (REPORT)
  1000x10000x1  tenzor / baseline wall time, at most 0.06; peak memory,
                tenzor / baseline, at most 0.41
  --reference   tenzor / another tenzor (an older build, say), at most 1.02
                on 100x1000x100, and on 1000x10000x1 (REPORT)
  UTF-16        tenzor on 100x1000x100 in UTF-16 LE with a byte-order
                mark / on the same file in ASCII, at most 1.3 (SKIP where
                the program prints something else for the UTF-16 file)
  pipe          into a pipe / into /dev/null, 100x1000x100 (REPORT)
  linearity     1000x1000x100 / 100x1000x100, at most 11
  estimate      the estimate of what a run fills from its first check of
                the memory on, and of what its storage maps, on nine
                shapes, against what storage_check really measures
                (tests/limits/check_storage_estimate.py): at least the real
                figure, at most 3 % or 2 MiB above it
  micro         the scanner's batches and the formatter, at most 9 ns a
                typical value at the fastest of 10 repetitions; the reader
                (REPORT)
  windows       tenzor.exe and baseline.exe (bench-win64 preset, in
                build/bench-win64) print the same bytes under Wine; tenzor.exe
                on 100x1000x100 and on 1000x10000x1 into a file, less its own
                start-up on 1x1x1, / the Linux tenzor into a file, at most
                1.10 each; tenzor.exe's peak memory under Wine on
                1000x10000x1 / the Linux tenzor's, at most 1.05, and on both
                shapes no more above the Linux tenzor's than Wine's own: the
                difference on a single row of as many doubles as the shape's
                storage holds doubles and addresses, which maps and fills as
                much memory, its pages filled ahead by a second thread as
                the shape's are; the median of 11 rounds of the shape's
                difference less the row's, at most 100 KiB (REPORT: Wine's
                own on 1x1x1, with no second thread)

A missing tool (hyperfine, GNU time, Google Benchmark, MinGW-w64, Wine) is
reported with the Debian package that brings it, and the figures that need
it are skipped.  Exits 1 when outputs differ or a step fails; a missed
target is reported, not failed on.
"""
import argparse
import contextlib
import hashlib
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
BIN = BUILD / "bin"
WIN_BUILD = ROOT / "build" / "bench-win64"
JOBS = "6"
MEMORY_RUNS = 5
# Wine's own memory differs by up to 0.3 MiB from run to run, so the
# Windows program's is measured in more rounds, each program once a round.
WINE_MEMORY_RUNS = 11
# The most that a shape's excess over the Linux program may pass Wine's
# own, the median of the rounds: well within the runs' spread, and far
# below what the program would hold with a byte more for each array.
WINE_EXCESS_MAX_KIB = 100
MIB = 1024 * 1024

WIDE, TALL, BIG = (100, 1000, 100), (1000, 10000, 1), (1000, 1000, 100)
SMOKE_SHAPES = [(2, 3, 4), (10, 10, 10), (3, 5, 1), (1, 1, 25), (4, 3, 0), (3, 0, 2)]


def same_memory_row(shape):
    """Returns the shape of one row whose storage takes as much memory as
    that of shape: the Windows program's peak less the Linux program's on
    it is Wine's own memory, which grows with the threads and with the
    pages mapped (about 0.1 MiB for 150 MiB under Wine 8)."""
    m, n, o = shape
    return (1, 1, m + m * n + m * n * o)


class StepFailed(Exception):
    """A build, a run or a measurement that did not work."""


class Report:
    """The summary lines in order, and whether outputs differed or a step failed."""

    def __init__(self):
        self.lines = []
        self.failed = False

    def add(self, verdict, text):
        """Adds the line "VERDICT  text"."""
        self.lines.append(f"{verdict}  {text}")

    def target(self, text, value, limit, unit=""):
        """Adds text with PASS or FAIL as value is at most limit or not."""
        self.add("PASS" if value <= limit else "FAIL", f"{text} (target at most {limit}{unit})")

    def fail(self, message):
        """Says what failed, on standard error and in the summary, and marks
        the run failed."""
        print(f"FAIL: {message}", file=sys.stderr)
        self.add("FAIL", message)
        self.failed = True

    def missing(self, what, package, skipped):
        """Notes a missing tool, the Debian package that brings it, and what is skipped."""
        text = f"{what} (Debian package {package}): {skipped}"
        print(f"MISSING: {text}", file=sys.stderr)
        self.add("MISSING", text)


def step(title):
    print(f"\n==== {title}", flush=True)


def shape_name(shape):
    """Returns "MxNxO"."""
    return "x".join(map(str, shape))


def run(argv, **options):
    """Returns the finished process of argv, standard input from /dev/null;
    raises StepFailed when it cannot start or exits with a status other than 0."""
    try:
        done = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL, **options)
    except OSError as error:
        raise StepFailed(f"{argv[0]}: {error}") from error
    if done.returncode != 0:
        raise StepFailed(f"{shlex.join(map(str, argv))} exited with status {done.returncode}")
    return done


def cache_value(build, name):
    """Returns the value of variable name in build's CMake cache, or ""."""
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.partition("=")[2]
    return ""


def build(preset, targets):
    """Configures and builds targets of preset quietly; raises StepFailed."""
    run(["cmake", "--preset", preset], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", preset, "--target", *targets, "-j", JOBS],
        cwd=ROOT, stdout=subprocess.DEVNULL)


def generate(work, shape, seed):
    """Returns the path of a new tensor file of shape from the generator's seed."""
    path = work / f"{shape_name(shape)}.txt"
    run([BIN / "generate_tensor", *shape, seed, path])
    return path


def place(program, folder, tensor_file):
    """Returns the path of a copy of program in folder, with tensor_file
    beside it as inputs/TENZOR.TXT (hard-linked where it can be)."""
    (folder / "inputs").mkdir(parents=True)
    copy = folder / Path(program).name
    shutil.copy2(program, copy)
    try:
        os.link(tensor_file, folder / "inputs" / "TENZOR.TXT")
    except OSError:
        shutil.copyfile(tensor_file, folder / "inputs" / "TENZOR.TXT")
    return copy


def output_of(argv, scratch, cwd=None):
    """Returns (SHA-256 of the standard output, exit status) of one run of
    argv; the output goes through the file scratch, standard error nowhere."""
    with open(scratch, "wb") as out:
        try:
            status = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.DEVNULL, cwd=cwd).returncode
        except OSError as error:
            raise StepFailed(f"{argv[0]}: {error}") from error
    digest = hashlib.sha256()
    with open(scratch, "rb") as f:
        while chunk := f.read(MIB):
            digest.update(chunk)
    scratch.unlink()
    return digest.hexdigest(), status


def same_output(report, what, programs, scratch, cwd=None):
    """Returns whether every program of programs ({name: argv}) prints the
    bytes and ends with the status of the first; says so, or fails the report."""
    results = {name: output_of(argv, scratch, cwd) for name, argv in programs.items()}
    first = next(iter(programs))
    differing = [name for name in programs if results[name] != results[first]]
    if differing:
        report.fail(f"{', '.join(differing)} and {first} print different bytes or end "
                    f"differently on {what}")
        return False
    print(f"same output: {', '.join(programs)} on {what}")
    return True


def hyperfine_run(commands, output, warmup, json_path):
    """Returns {name: seconds} of one timed run of each command of commands
    ({name: argv}), run in turn by one hyperfine invocation."""
    argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", "1",
            "--output", str(output), "--export-json", str(json_path)]
    for name, command in commands.items():
        argv += ["-n", name, shlex.join(map(str, command))]
    run(argv)
    results = json.loads(json_path.read_text())["results"]
    return {result["command"]: result["times"][0] for result in results}


def paired_times(groups, pairs, warmup, json_path):
    """Returns {name: [seconds, one a pair]}: each pair runs the groups
    ([(output, {name: argv})], one hyperfine invocation each) in turn, every
    other pair in the reverse order; output is null, pipe or a file."""
    times = {}
    for pair in range(pairs):
        order = groups if pair % 2 == 0 else [
            (output, dict(reversed(commands.items()))) for output, commands in reversed(groups)]
        for output, commands in order:
            for name, seconds in hyperfine_run(commands, output, warmup, json_path).items():
                times.setdefault(name, []).append(seconds)
        print(f"pair {pair + 1}/{pairs}: "
              + ", ".join(f"{name} {t[-1]:.4f} s" for name, t in times.items()), flush=True)
    return times


def paired_figure(report, what, ratios, times, limit=None):
    """Adds the line of a figure taken from the ratios of pairs: their
    median, least, greatest and number, and each program's median time of
    times ({name: [seconds]}); PASS or FAIL against limit, REPORT without."""
    value = statistics.median(ratios)
    medians = ", ".join(f"{name} {statistics.median(t):.4f} s" for name, t in times.items())
    text = (f"{what}: {value:.4f} (median of {len(ratios)} pairs, least {min(ratios):.4f}, "
            f"greatest {max(ratios):.4f}; medians {medians})")
    if limit is None:
        report.add("REPORT", text)
    else:
        report.target(text, value, limit)


def ratios_of(times, numerator, denominator):
    """Returns the ratio of numerator's time to denominator's in each pair."""
    return [a / b for a, b in zip(times[numerator], times[denominator])]


def peak_kib(argv, stats):
    """Returns the peak resident memory in KiB of one run of argv, as GNU
    time gives it through the file stats, the output into /dev/null."""
    run(["/usr/bin/time", "-f", "%M", "-o", stats, *argv], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    return int(stats.read_text().split()[-1])


def peak_rounds(programs, stats, runs):
    """Returns {name: [peak KiB of each round]} of runs rounds in which each
    program of programs ({name: argv}) runs once, in turn."""
    peaks = {name: [] for name in programs}
    for _ in range(runs):
        for name, argv in programs.items():
            peaks[name].append(peak_kib(argv, stats))
    return peaks


def peak_medians(programs, stats):
    """Returns {name: median peak KiB} of MEMORY_RUNS runs of each program
    of programs ({name: argv}), in turn."""
    peaks = peak_rounds(programs, stats, MEMORY_RUNS)
    return {name: statistics.median(values) for name, values in peaks.items()}


def to_utf16(source, target):
    """Returns target, written as the ASCII file source in UTF-16 LE with a byte-order mark."""
    with open(source, "rb") as ascii_file, open(target, "wb") as out:
        out.write(b"\xff\xfe")
        while chunk := ascii_file.read(MIB):
            out.write(chunk.decode("ascii").encode("utf-16-le"))
    return target


def estimate_figures(report):
    """Adds a line for each of the estimate check's figures that misses its
    target, or one line for them all, after the check's own lines."""
    done = subprocess.run([sys.executable, str(ROOT / "tests" / "limits" /
                                               "check_storage_estimate.py"),
                           str(BIN / "storage_check")], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, text=True)
    print(done.stdout, end="")
    lines = [line for line in done.stdout.splitlines() if line.startswith(("ok", "FAIL"))]
    wrong = [line for line in lines if line.startswith("FAIL")]
    for line in wrong:
        report.add("FAIL", f"estimate: {line[5:].strip()} (target 0 to 3 % or 2 MiB above)")
    if lines and not wrong:
        report.add("PASS", f"estimate: {len(lines)} figures of {len(lines) // 2} shapes at least "
                   "the real figure and at most 3 % or 2 MiB above it")
    if not lines:
        report.fail(f"the estimate check printed no figures (status {done.returncode})")


def micro_figures(report, work):
    """Runs the micro-benchmarks, 10 repetitions each, and adds the lines of
    the scanner, the formatter (at most 9 ns a value at the fastest
    repetition: on a shared machine others' work only ever slows one down)
    and the reader (REPORT), after a table of every benchmark."""
    # In the work folder, where the reader's benchmark writes its file.
    out = run([BIN / "tenzor_micro_bench", "--benchmark_repetitions=10",
               "--benchmark_format=json"], cwd=work, stdout=subprocess.PIPE,
              stderr=subprocess.DEVNULL, text=True).stdout
    try:
        benchmarks = json.loads(out)["benchmarks"]
    except (ValueError, KeyError) as error:
        raise StepFailed(f"tenzor_micro_bench printed no benchmarks: {error}") from error
    repetitions = {}
    for b in benchmarks:
        if b.get("run_type") == "iteration" and "items_per_second" in b:
            repetitions.setdefault(b.get("run_name", b["name"]), []).append(
                1e9 / b["items_per_second"])
    for name, times in repetitions.items():
        print(f"{name:<44} {min(times):8.2f} ns/value fastest, "
              f"{statistics.median(times):8.2f} median")
    judged = [("BM_scan_elements_typical", "scanner", 9),
              ("BM_format_typical", "formatter", 9),
              ("BM_read_element_typical", "reader, scanning and handing out", None)]
    for name, what, limit in judged:
        if name not in repetitions:
            report.fail(f"the micro-benchmarks have no {name}")
            continue
        times = repetitions[name]
        text = (f"{what}: {min(times):.2f} ns per value on typical values at the fastest, "
                f"{statistics.median(times):.2f} median")
        if limit is None:
            report.add("REPORT", text)
        else:
            report.target(text, min(times), limit, " ns")


@contextlib.contextmanager
def wine_server(wine, prefix):
    """Makes the Wine prefix on a first run and keeps one Wine server up
    for the runs of the block, so that neither counts in their start-up;
    sets the environment every Wine run takes."""
    os.environ.update(WINEPREFIX=str(prefix), WINEDEBUG="-all",
                      WINEDLLOVERRIDES="mscoree,mshtml=")
    os.environ.pop("DISPLAY", None)
    os.environ.pop("WAYLAND_DISPLAY", None)
    wineserver = Path(wine).parent / "wineserver"
    # A server that an interrupted run left up would never end for the
    # wait below.
    subprocess.run([wineserver, "-k"], stderr=subprocess.DEVNULL)
    run(["sh", ROOT / "cmake" / "wine-run.sh", prefix, WIN_BUILD / "bin" / "do_nothing.exe"])
    # The server of that first run ends a few seconds after it; the one
    # that stays is started once it has.
    run([wineserver, "-w"])
    run([wineserver, "-p"])
    try:
        yield
    finally:
        subprocess.run([wineserver, "-k"], stderr=subprocess.DEVNULL)


def find_tools(report, micro):
    """Returns the names of the measuring tools found (hyperfine, time,
    micro), after noting each missing one in the report."""
    tools = set()
    if shutil.which("hyperfine"):
        tools.add("hyperfine")
    else:
        report.missing("hyperfine", "hyperfine", "no timed figures")
    if subprocess.run(["/usr/bin/time", "-f", "%M", "true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode == 0:
        tools.add("time")
    else:
        report.missing("GNU time (/usr/bin/time)", "time", "no peak memory")
    benchmark = cache_value(BUILD, "benchmark_DIR")
    if micro:
        if not benchmark or benchmark.endswith("NOTFOUND"):
            report.missing("Google Benchmark", "libbenchmark-dev", "no micro-benchmarks")
        else:
            tools.add("micro")
    return tools


def smoke(report, work):
    """Adds the line of the byte comparisons on the tiny files and the sample."""
    files = [generate(work, shape, seed) for seed, shape in enumerate(SMOKE_SHAPES, 1)]
    files.append(ROOT / "inputs" / "TENZOR.TXT")
    same = True
    for number, path in enumerate(files):
        tenzor = place(BIN / "tenzor", work / f"case-{number}", path)
        same &= same_output(report, "the sample" if number == len(SMOKE_SHAPES) else path.stem, {
            "tenzor": [tenzor], "baseline": [BIN / "baseline", path],
            "stdlib_peer": [BIN / "stdlib_peer", path]}, work / "output")
    if same:
        report.add("PASS", f"tenzor, baseline and stdlib_peer print the same bytes on "
                   f"{len(files)} files")


def yardsticks(program, tensor_file):
    """Returns {name: argv} of tenzor's copy program and the two yardsticks on tensor_file."""
    return {"tenzor": [program], "baseline": [BIN / "baseline", tensor_file],
            "stdlib_peer": [BIN / "stdlib_peer", tensor_file]}


class FullRun:
    """The full run: its files, tenzor's copies beside them, and its figures."""

    def __init__(self, report, args, tools, work):
        self.report, self.args, self.tools, self.work = report, args, tools, work
        shapes = {"wide": (WIDE, 11), "tall": (TALL, 12)}
        if args.linearity:
            shapes["big"] = (BIG, 13)
        self.files = {key: generate(work, shape, seed) for key, (shape, seed) in shapes.items()}
        self.tenzor = {key: place(BIN / "tenzor", work / key, path)
                       for key, path in self.files.items()}
        self.scratch = work / "output"
        self.same = {key: same_output(report, path.stem, yardsticks(self.tenzor[key], path),
                                      self.scratch) for key, path in self.files.items()}

    def pairs(self, programs, output="null"):
        """Returns {name: [seconds, one a pair]} of programs ({name: argv}) into output."""
        return self.grouped_pairs([(output, programs)])

    def grouped_pairs(self, groups):
        """Returns {name: [seconds, one a pair]} of groups, as paired_times takes them."""
        return paired_times(groups, self.args.pairs, self.args.warmup, self.work / "times.json")

    def peaks(self, programs):
        """Returns {name: median peak KiB} of programs ({name: argv})."""
        return peak_medians(programs, self.work / "stats")

    def section(self, title, needs, body):
        """Runs body under the heading title when every program printed the
        files that needs names alike."""
        if all(self.same[key] for key in needs):
            step(title)
            try:
                body()
            except StepFailed as error:
                self.report.fail(str(error))

    def wide(self):
        """Adds the figures of 100x1000x100: time against both yardsticks, memory."""
        programs = yardsticks(self.tenzor["wide"], self.files["wide"])
        if "hyperfine" in self.tools:
            times = self.pairs(programs)
            paired_figure(self.report, f"{shape_name(WIDE)} wall time, tenzor / baseline",
                          ratios_of(times, "tenzor", "baseline"), times, 0.05)
            paired_figure(self.report, f"{shape_name(WIDE)} wall time, tenzor / stdlib_peer",
                          ratios_of(times, "tenzor", "stdlib_peer"), times)
        if "time" in self.tools:
            peaks = self.peaks({k: programs[k] for k in ("tenzor", "baseline")})
            self.report.add("REPORT", f"{shape_name(WIDE)} peak memory: baseline's + "
                            f"{(peaks['tenzor'] - peaks['baseline']) / 1024:.2f} MiB (tenzor "
                            f"{peaks['tenzor'] / 1024:.1f} MiB, medians of {MEMORY_RUNS} runs)")

    def tall(self):
        """Adds the figures of 1000x10000x1: time and memory against the baseline."""
        programs = yardsticks(self.tenzor["tall"], self.files["tall"])
        del programs["stdlib_peer"]
        if "hyperfine" in self.tools:
            times = self.pairs(programs)
            paired_figure(self.report, f"{shape_name(TALL)} wall time, tenzor / baseline",
                          ratios_of(times, "tenzor", "baseline"), times, 0.06)
        if "time" in self.tools:
            peaks = self.peaks(programs)
            ratio = peaks["tenzor"] / peaks["baseline"]
            self.report.target(f"{shape_name(TALL)} peak memory, tenzor / baseline: {ratio:.4f} "
                               f"({peaks['tenzor'] / 1024:.1f} against "
                               f"{peaks['baseline'] / 1024:.1f} MiB, medians of {MEMORY_RUNS} "
                               "runs)", ratio, 0.41)

    def reference(self):
        """Adds tenzor's time against the --reference program's, where both print alike."""
        for key, shape, limit in (("wide", WIDE, 1.02), ("tall", TALL, None)):
            other = place(self.args.reference, self.work / f"reference-{key}", self.files[key])
            programs = {"tenzor": [self.tenzor[key]], "reference": [other]}
            if same_output(self.report, shape_name(shape), programs, self.scratch) \
                    and "hyperfine" in self.tools:
                times = self.pairs(programs)
                paired_figure(self.report, f"{shape_name(shape)} wall time, tenzor / reference",
                              ratios_of(times, "tenzor", "reference"), times, limit)

    def utf16(self):
        """Adds tenzor's time on 100x1000x100 in UTF-16 against ASCII, or SKIP
        where it prints something else for the UTF-16 file."""
        program = place(BIN / "tenzor", self.work / "utf16",
                        to_utf16(self.files["wide"], self.work / "utf16.txt"))
        if output_of([program], self.scratch) != output_of([self.tenzor["wide"]], self.scratch):
            self.report.add("SKIP", f"{shape_name(WIDE)} in UTF-16: the program does not read "
                            "UTF-16")
            return
        print(f"same output: tenzor on {shape_name(WIDE)} in UTF-16 and in ASCII")
        if "hyperfine" in self.tools:
            times = self.pairs({"UTF-16": [program], "ASCII": [self.tenzor["wide"]]})
            paired_figure(self.report, f"{shape_name(WIDE)} wall time, UTF-16 / ASCII",
                          ratios_of(times, "UTF-16", "ASCII"), times, 1.3)

    def pipe(self):
        """Adds tenzor's time on 100x1000x100 into a pipe against into /dev/null."""
        times = self.grouped_pairs([("pipe", {"pipe": [self.tenzor["wide"]]}),
                                    ("null", {"/dev/null": [self.tenzor["wide"]]})])
        paired_figure(self.report, f"{shape_name(WIDE)} wall time, into a pipe / into /dev/null",
                      ratios_of(times, "pipe", "/dev/null"), times)

    def linearity(self):
        """Adds tenzor's time on ten times the elements against 100x1000x100."""
        big, wide = shape_name(BIG), shape_name(WIDE)
        times = self.pairs({big: [self.tenzor["big"]], wide: [self.tenzor["wide"]]})
        paired_figure(self.report, f"linearity: 10x the elements, wall time {big} / {wide}",
                      ratios_of(times, big, wide), times, 11)

    def windows(self):
        """Adds the figures of the Windows build under Wine: its bytes against
        baseline.exe's, its time into a file against the Linux tenzor's and
        its peak memory against the Linux tenzor's, on both shapes."""
        wine = os.environ.get("WINE", "/usr/lib/wine/wine64")
        if not shutil.which("x86_64-w64-mingw32-g++-posix"):
            self.report.missing("MinGW-w64", "g++-mingw-w64-x86-64-posix", "no Windows figures")
            return
        if not os.access(wine, os.X_OK):
            self.report.missing(f"Wine ({wine})", "wine64", "no Windows figures")
            return
        build("bench-win64", ["tenzor", "baseline", "do_nothing"])
        exe = WIN_BUILD / "bin" / "tenzor.exe"
        one = generate(self.work, (1, 1, 1), 14)
        rows = {key: generate(self.work, same_memory_row(shape), seed)
                for key, shape, seed in (("wide", WIDE, 15), ("tall", TALL, 16))}
        copies = {key: place(exe, self.work / f"windows-{key}", self.files[key])
                  for key in ("wide", "tall")}
        alone = place(exe, self.work / "windows-1x1x1", one)
        linux_alone = place(BIN / "tenzor", self.work / "linux-1x1x1", one)
        row_copies = {key: (place(exe, self.work / f"windows-row-{key}", rows[key]),
                            place(BIN / "tenzor", self.work / f"linux-row-{key}", rows[key]))
                      for key in rows}
        with wine_server(wine, WIN_BUILD / "wineprefix"):
            if not same_output(self.report, f"{shape_name(WIDE)} under Wine", {
                    "tenzor.exe": [wine, copies["wide"]],
                    "baseline.exe": [wine, WIN_BUILD / "bin" / "baseline.exe",
                                     "inputs\\TENZOR.TXT"]}, self.scratch,
                               cwd=copies["wide"].parent):
                return
            for key, shape in (("wide", WIDE), ("tall", TALL)):
                if "hyperfine" not in self.tools:
                    break
                times = self.pairs({"tenzor.exe": [wine, copies[key]],
                                    "tenzor.exe 1x1x1": [wine, alone],
                                    "Linux tenzor": [self.tenzor[key]]},
                                   self.work / "into-a-file")
                ratios = [(w - s) / lx for w, s, lx in zip(
                    times["tenzor.exe"], times["tenzor.exe 1x1x1"], times["Linux tenzor"])]
                paired_figure(self.report, f"Windows under Wine, {shape_name(shape)} into a "
                              "file: tenzor.exe less its start-up on 1x1x1 / Linux tenzor",
                              ratios, times, 1.10)
            if "time" in self.tools:
                programs = {"tenzor.exe 1x1x1": [wine, alone], "Linux 1x1x1": [linux_alone]}
                for key in ("wide", "tall"):
                    programs[f"tenzor.exe {key}"] = [wine, copies[key]]
                    programs[f"Linux {key}"] = [self.tenzor[key]]
                    programs[f"tenzor.exe row {key}"] = [wine, row_copies[key][0]]
                    programs[f"Linux row {key}"] = [row_copies[key][1]]
                rounds = peak_rounds(programs, self.work / "stats", WINE_MEMORY_RUNS)
                peaks = {name: statistics.median(values) for name, values in rounds.items()}
                wine_alone = peaks["tenzor.exe 1x1x1"] - peaks["Linux 1x1x1"]
                self.report.add("REPORT", f"Wine's own memory on 1x1x1, which runs no second "
                                f"thread: {wine_alone / 1024:.2f} MiB")
                ratio = peaks["tenzor.exe tall"] / peaks["Linux tall"]
                self.report.target(f"Windows under Wine, {shape_name(TALL)} peak memory, "
                                   f"tenzor.exe / Linux tenzor: {ratio:.4f} "
                                   f"({peaks['tenzor.exe tall'] / 1024:.1f} against "
                                   f"{peaks['Linux tall'] / 1024:.1f} MiB, medians of "
                                   f"{WINE_MEMORY_RUNS} runs)", ratio, 1.05)
                for key, shape in (("wide", WIDE), ("tall", TALL)):
                    above = peaks[f"tenzor.exe {key}"] - peaks[f"Linux {key}"]
                    wine_own = peaks[f"tenzor.exe row {key}"] - peaks[f"Linux row {key}"]
                    excess = statistics.median(
                        (w - lx) - (wr - lr) for w, lx, wr, lr in zip(
                            rounds[f"tenzor.exe {key}"], rounds[f"Linux {key}"],
                            rounds[f"tenzor.exe row {key}"], rounds[f"Linux row {key}"]))
                    self.report.target(f"Windows under Wine, {shape_name(shape)} peak memory "
                                       f"above the Linux tenzor's less Wine's own: {excess:.0f} "
                                       f"KiB, the median of {WINE_MEMORY_RUNS} rounds (medians "
                                       f"{above / 1024:.2f} MiB above, Wine's own "
                                       f"{wine_own / 1024:.2f} MiB on "
                                       f"{shape_name(same_memory_row(shape))})", excess,
                                       WINE_EXCESS_MAX_KIB, " KiB")

    def run(self):
        """Adds the lines of every figure the options and the tools allow."""
        timed = "hyperfine" in self.tools
        self.section(f"{shape_name(WIDE)}: tenzor, baseline and stdlib_peer", ["wide"], self.wide)
        self.section(f"{shape_name(TALL)}: tenzor and baseline", ["tall"], self.tall)
        if self.args.reference:
            self.section(f"tenzor against the reference {self.args.reference}", ["wide", "tall"],
                         self.reference)
        self.section(f"{shape_name(WIDE)} in UTF-16 against ASCII", ["wide"], self.utf16)
        if timed:
            self.section(f"{shape_name(WIDE)} into a pipe and into /dev/null", ["wide"],
                         self.pipe)
        if timed and self.args.linearity:
            self.section(f"{shape_name(BIG)}: ten times the elements of {shape_name(WIDE)}",
                         ["wide", "big"], self.linearity)
        self.section("the estimate of what a run fills against what it fills", [],
                     lambda: estimate_figures(self.report))
        if "micro" in self.tools:
            self.section("micro-benchmarks (10 repetitions each)", [],
                         lambda: micro_figures(self.report, self.work))
        if self.args.windows:
            self.section("Windows, under Wine", ["wide", "tall"], self.windows)


def count(text):
    """Returns text as a whole number, for argparse."""
    if not text.isdigit():
        raise argparse.ArgumentTypeError("needs a whole number")
    return int(text)


def parse_arguments():
    """Returns the options of the command line."""
    parser = argparse.ArgumentParser(description=__doc__.partition("\n\n")[0])
    parser.add_argument("--smoke", action="store_true",
                        help="tiny files, the byte comparisons only (for CI)")
    parser.add_argument("--pairs", type=count, default=11,
                        help="pairs of runs for each timed figure (default 11)")
    parser.add_argument("--warmup", type=count, default=1,
                        help="warm-up runs of each program before its run in a pair (default 1)")
    parser.add_argument("--reference", type=Path, metavar="PROGRAM",
                        help="another tenzor (an older build, say) to time tenzor against")
    parser.add_argument("--no-linearity", dest="linearity", action="store_false",
                        help="skip the file of 100,000,000 elements")
    parser.add_argument("--no-micro", dest="micro", action="store_false",
                        help="skip the micro-benchmarks")
    parser.add_argument("--no-windows", dest="windows", action="store_false",
                        help="skip the Windows figures")
    parser.add_argument("--bin", type=Path, metavar="FOLDER",
                        help="with --smoke: the programs of a build made already, not built here")
    args = parser.parse_args()
    if args.bin and not args.smoke:
        parser.error("--bin goes with --smoke")
    if args.pairs == 0:
        parser.error("--pairs needs at least 1")
    if args.reference and not os.access(args.reference, os.X_OK):
        parser.error(f"--reference: {args.reference} is not a program")
    if args.reference:
        args.reference = args.reference.resolve()
    return args


def main():
    """Returns the exit status: 1 when outputs differ or a step fails."""
    args = parse_arguments()
    os.environ["LC_ALL"] = "C"
    report = Report()
    global BIN
    if args.bin:
        BIN = args.bin.resolve()
    else:
        step("building (Release, bench preset, build/bench)")
    try:
        if not args.bin:
            run(["cmake", "--preset", "bench"], cwd=ROOT, stdout=subprocess.DEVNULL)
        tools = set() if args.smoke else find_tools(report, args.micro)
        if not args.bin:
            targets = ["tenzor", "baseline", "stdlib_peer", "generate_tensor"]
            if not args.smoke:
                targets += ["storage_check"] + (["tenzor_micro_bench"] if "micro" in tools else [])
            build("bench", targets)
    except StepFailed as error:
        print(f"FAIL: {error}; rerun cmake --preset bench && cmake --build --preset bench",
              file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="tenzor-bench.") as folder:
        work = Path(folder)
        try:
            if args.smoke:
                step("smoke: comparing the output of tenzor, the baseline and the peer")
                smoke(report, work)
            else:
                FullRun(report, args, tools, work).run()
        except StepFailed as error:
            report.fail(str(error))
    step("targets")
    print("\n".join(report.lines))
    if report.failed:
        print("FAIL: the outputs differ or a step failed", file=sys.stderr)
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
