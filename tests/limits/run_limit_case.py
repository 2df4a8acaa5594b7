#!/usr/bin/env python3
"""Runs the built program at the edges of what the machine gives it.

Memory cases: the program runs under a low address-space limit on a file
that really holds a tensor too big for that limit, so the short-file check
lets it through and either the check of the memory the process can get or
the allocations themselves stop it.  The program must say there is no
memory for the tensor and end with status 1, having written nothing to
standard error.  A tensor that fits the same limit must load.

Cgroup cases: the program runs in a new memory cgroup of 64 MB below the
runner's own, which the runner makes and removes again.  A tensor beyond
that limit, in a file or in a stream (a FIFO, whose size cannot be learned),
must get the memory message, not the kernel's kill; one that fits must load;
a stream that declares a huge order and ends after three elements must get
the message of its missing element.  Where the system gives no memory cgroup
to make (no controller, no right to write), the case says why and is
skipped.

Address-space cases: the program, which maps only what its storage
needs, runs under an address-space limit just above that on a tensor that
fits it: the sample in 8 MiB, 7000 rows of 1000 values in 64 MiB.

Concurrent cgroup cases: three, five and eight runs of 7000 rows of 1000
values at once in one cgroup of 128 MB, three times over (--tries).  Each
fits alone and each passes the check before the load; two fit together,
three do not.  No run may be killed, each must print the tensor or the
memory message, and at least one must print the tensor each time: a run
that finds the rest of its storage no longer fits while it grows waits a
little for others to give some back, then gives up and says so.

Mid-load cases: the program runs in a cgroup of 1100 MiB on a tensor of
610 MiB: one row, a top array of addresses, or many rows.  It is stopped
once it holds 100 MiB, another process in the same cgroup takes 600 MiB,
and then the program goes on.  It must give the memory message, and the
other process must not be killed: the program checks its memory again as
it fills its storage, wherever in the storage that falls.

The limit sweep: 7000 rows of 1000 values in a cgroup of each limit from
50 to 60 MiB in steps of 128 KiB, into a pipe and into /dev/null, several
at once.  Each run must print the tensor or the memory message, never be
killed, and the lowest limit that prints must lie at most 2 MiB above the
lowest one that does into a pipe, as measured when the program was made.

Stream cases: TENZOR.TXT is a FIFO, whose size cannot be learned, fed by
the runner; the program must take its storage as far as the elements go.

The open case: under an address-space limit just high enough for the
program to start, the C library may have no memory to open the input file;
the program must say so, never that the file is missing.  The limits from
there up to the one under which the tensor loads must each give a message
of the program's own or the tensor.  A static program may never start
without the memory the open needs, so that the open's message is not
always to be seen.

Pipe cases: the reader of standard output stops reading and closes it
after the first lines of a long output.  With SIGPIPE left alone the
program must end through it, quietly; with SIGPIPE ignored it must say on
standard error that the output could not be written, and end with status 1.

The address sanitizer cannot start under an address-space limit, and the
arena's chunks are none of its allocator's, so that with
--address-sanitizer the memory cases have nothing to check and are
skipped; the cases that load under a limit run without one.
"""
import argparse
import concurrent.futures
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid

SKIPPED = 77

LIMIT_MB = 64

INTRODUCTION = (b"\n  Program nacita z textoveho suboru tenzor T a vypise ho"
                b" na obrazovku.\n\n")

# name: (m, n, o)
MEMORY_CASES = {
    # One allocation alone is beyond the limit: a row, a middle array, the top.
    "row_beyond_limit": (1, 1, 10000000),
    "middle_beyond_limit": (1, 10000000, 1),
    "top_beyond_limit": (10000000, 1, 1),
    # Many rows of 800 kB: some are obtained before the rest fail.
    "rows_run_out": (10, 10, 100000),
    # A million small rows: the failure comes after thousands of middle
    # arrays, each with all its rows.
    "small_arrays_run_out": (100000, 10, 10),
}

# The order of the tensor that fits under the limit.
FITTING = (2, 50, 10000)

# The order of the tensor whose text is far longer than a pipe holds.
PIPED = (1, 200, 1000)

PIPE_CASES = {
    # name: whether SIGPIPE is ignored
    "closed_pipe": False,
    "closed_pipe_sigpipe_ignored": True,
}

# The limit of the cgroup cases and the orders that pass it: 96 MB of rows
# in a file of 24 MB, and a stream that declares 8 GB and holds three
# elements.
CGROUP_LIMIT = 64 * 1024 * 1024
BEYOND_CGROUP = (1, 1, 12000000)
SHORT_STREAM = b"1000 1000 1000 1 2 3"
SHORT_STREAM_MESSAGE = (b"  Subor TENZOR.TXT sa konci pred prvkom T(1,1,4) tenzora T radu"
                        b" 1000x1000x1000.\n")

CGROUP_CASES = {
    # name: (the input's bytes, whether it comes through a FIFO, what the
    # program writes after the introduction, or None for the loaded tensor,
    # the status)
    "cgroup_file_beyond_limit": (BEYOND_CGROUP, False, b"memory", 1),
    "cgroup_stream_beyond_limit": (BEYOND_CGROUP, True, b"memory", 1),
    "cgroup_fits_limit": (FITTING, False, None, 0),
    "cgroup_stream_fits_limit": (FITTING, True, None, 0),
    "cgroup_short_stream": (SHORT_STREAM, True, SHORT_STREAM_MESSAGE, 1),
}

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE_CASE = os.path.join(SOURCE, "tests", "cases", "sample")

# The tall order of the address-space and concurrent cases: 53.4 MiB of rows.
TALL = (1, 7000, 1000)

# name: (the input's bytes or the order of a tensor of zeros, the limit in
# bytes, what the program writes then, all of it)
def sample_files():
    """The sample's input and the program's output on it."""
    with open(os.path.join(SAMPLE_CASE, "TENZOR.TXT"), "rb") as f:
        content = f.read()
    with open(os.path.join(SAMPLE_CASE, "expected.txt"), "rb") as f:
        return content, f.read()


ADDRESS_SPACE_CASES = {
    "sample_in_8_mib": (None, 8 << 20),
    "tall_in_64_mib": (TALL, 64 << 20),
}

CONCURRENT_LIMIT = 128 * 1000 * 1000
# name: the runs at once
CONCURRENT_CASES = {
    "cgroup_three_at_once": 3,
    "cgroup_five_at_once": 5,
    "cgroup_eight_at_once": 8,
}
CONCURRENT_TRIES = 3

# The cgroup of the mid-load cases, the memory the program holds when it
# is stopped, and what the other process takes meanwhile; name: the order
# of a storage of 610 MiB, and what the other process is.
MID_LOAD_LIMIT = 1100 << 20
MID_LOAD_STOP = 100 << 20
MID_LOAD_TAKEN = 600 << 20
MID_LOAD_CASES = {
    "mid_load_one_row": (1, 1, 80000000),
    "mid_load_top_array": (80000000, 0, 1),
    "mid_load_rows": (1, 80000, 1000),
}

# The limits of the sweep, in bytes, and how many runs go at once.
SWEEP_LIMITS = [(50 << 20) + step * (128 << 10) for step in range(81)]
SWEEP_AT_ONCE = 8

CASES = sorted(list(MEMORY_CASES) + ["fits_under_limit", "open_under_limit", "short_stream_under_limit"]
               + list(PIPE_CASES) + list(CGROUP_CASES) + list(ADDRESS_SPACE_CASES)
               + list(CONCURRENT_CASES) + list(MID_LOAD_CASES) + ["cgroup_limit_sweep"])


class Skipped(Exception):
    """The case has nothing to check on this system; the text says why."""


def tensor_file(order):
    """The bytes of an input file holding a tensor of the order, all zeros."""
    m, n, o = order
    return b"%d %d %d\n" % (m, n, o) + b"0 " * (m * n * o)


def write_tensor_file(path, order):
    """Writes the file of tensor_file(order) at path, a piece at a time."""
    m, n, o = order
    piece = b"0 " * (1 << 20)
    with open(path, "wb") as f:
        f.write(b"%d %d %d\n" % (m, n, o))
        left = m * n * o
        while left > 0:
            count = min(left, 1 << 20)
            f.write(piece[:2 * count])
            left -= count


def loaded_text(order):
    """What the program writes for a loaded tensor of the order, all zeros."""
    m, n, o = order
    text = [INTRODUCTION,
            b"  Z textoveho suboru bol nacitany tenzor T radu m x n x o = %dx%dx%d:\n"
            % (m, n, o)]
    row = b"    0.000000" * o + b"\n"
    for i in range(m):
        text.append(b"\n  m = %d:\n" % (i + 1))
        text.append(row * n)
    return b"".join(text)


def place_program(program, root, content, fifo=False):
    """Copies the program into a folder below root with content as its
    inputs/TENZOR.TXT, or with a FIFO there for feed_fifo to fill; returns
    the copy's path and a working directory elsewhere."""
    folder = os.path.join(root, "bin")
    os.makedirs(os.path.join(folder, "inputs"))
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    input_path = os.path.join(folder, "inputs", "TENZOR.TXT")
    if fifo:
        os.mkfifo(input_path)
    else:
        with open(input_path, "wb") as f:
            f.write(content)
    elsewhere = os.path.join(root, "elsewhere")
    os.makedirs(elsewhere)
    return copy, elsewhere


def fifo_path(copy):
    """The FIFO place_program made beside the program's copy."""
    return os.path.join(os.path.dirname(copy), "inputs", "TENZOR.TXT")


def feed_fifo(path, content):
    """Starts writing content into the FIFO at path, for as long as its
    reader reads; returns what stop_feeding needs."""
    def feed():
        try:
            with open(path, "wb") as f:
                f.write(content)
        except BrokenPipeError:
            pass  # the program stopped reading, as it may
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    return feeder


def stop_feeding(path, feeder):
    """Waits for the feeder of the FIFO at path to end, first opening the
    FIFO for reading itself should the program never have opened it."""
    feeder.join(timeout=1)
    if feeder.is_alive():
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        os.close(descriptor)
        feeder.join()


def limited_run(copy, root, cwd, address_sanitizer, fifo_content=None):
    """Runs the program to its end under the memory limit, with
    fifo_content fed into its FIFO where it reads one; returns what it did
    and the sanitizer's reports.  Under the address sanitizer, which cannot
    start under the limit, it runs without one."""
    env = dict(os.environ)
    preexec = None
    reports = b""
    if address_sanitizer:
        # The sanitizer's reports go to files, apart from the program's
        # standard error.
        options = "exitcode=99:log_path=%s" % os.path.join(root, "asan")
        if env.get("ASAN_OPTIONS"):
            options = env["ASAN_OPTIONS"] + ":" + options
        env["ASAN_OPTIONS"] = options
    else:
        limit = LIMIT_MB * 1024 * 1024

        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    feeder = None
    if fifo_content is not None:
        feeder = feed_fifo(fifo_path(copy), fifo_content)
    done = subprocess.run([copy], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=preexec)
    if feeder is not None:
        stop_feeding(fifo_path(copy), feeder)
    if address_sanitizer:
        for name in sorted(os.listdir(root)):
            if name.startswith("asan."):
                with open(os.path.join(root, name), "rb") as f:
                    reports += f.read()
    return done, reports


def check_run(done, reports, status, out, err):
    """The differences between what the program did and what was expected."""
    failures = []
    if reports:
        failures.append("sanitizer reports:\n%s" % reports[:4000].decode(errors="replace"))
    if done.returncode != status:
        failures.append("status %d, expected %d" % (done.returncode, status))
    if done.stdout != out:
        failures.append("standard output differs:\n--- got\n%r\n--- expected\n%r"
                        % (done.stdout[:2000], out[:2000]))
    if done.stderr != err:
        failures.append("standard error differs:\n--- got\n%r\n--- expected\n%r"
                        % (done.stderr[:2000], err))
    return failures


def memory_case(program, name, address_sanitizer):
    """The failures of a memory case, or None when this build cannot run it."""
    m, n, o = MEMORY_CASES[name]
    if address_sanitizer:
        return None
    with tempfile.TemporaryDirectory(prefix="tenzor-limit-") as root:
        copy, cwd = place_program(program, root, tensor_file((m, n, o)))
        done, reports = limited_run(copy, root, cwd, address_sanitizer)
    message = b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % (m, n, o)
    return check_run(done, reports, 1, INTRODUCTION + message, b"")


def fitting_case(program, address_sanitizer):
    """The failures of loading a tensor that fits under the limit."""
    with tempfile.TemporaryDirectory(prefix="tenzor-limit-") as root:
        copy, cwd = place_program(program, root, tensor_file(FITTING))
        done, reports = limited_run(copy, root, cwd, address_sanitizer)
    return check_run(done, reports, 0, loaded_text(FITTING), b"")


def short_stream_case(program, address_sanitizer):
    """The failures of a stream that declares 8 GB and holds three elements,
    read under the memory limit."""
    with tempfile.TemporaryDirectory(prefix="tenzor-limit-") as root:
        copy, cwd = place_program(program, root, None, fifo=True)
        done, reports = limited_run(copy, root, cwd, address_sanitizer, SHORT_STREAM)
    return check_run(done, reports, 1, INTRODUCTION + SHORT_STREAM_MESSAGE, b"")


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def own_memory_cgroup():
    """The layout (1 or 2) and the folder of this process's own memory
    cgroup; raises Skipped when it has none that can be seen."""
    try:
        cgroups = read_text("/proc/self/cgroup").splitlines()
        mounts = read_text("/proc/self/mountinfo").splitlines()
    except OSError as error:
        raise Skipped("the process's cgroups cannot be read: %s" % error)
    paths = {}
    for line in cgroups:
        parts = line.split(":", 2)
        if len(parts) != 3:
            continue
        if "memory" in parts[1].split(","):
            paths[1] = parts[2]
        elif parts[0] == "0" and parts[1] == "":
            paths[2] = parts[2]
    for version in (1, 2):
        if version not in paths:
            continue
        for line in mounts:
            fields = line.split(" ")
            if "-" not in fields[6:]:
                continue
            after = fields[fields.index("-", 6) + 1:]
            if len(after) < 3:
                continue
            if version == 1 and (after[0] != "cgroup" or "memory" not in after[2].split(",")):
                continue
            if version == 2 and after[0] != "cgroup2":
                continue
            root, mount_point = fields[3], fields[4]
            path = paths[version]
            if root != "/" and path != root and not path.startswith(root + "/"):
                continue
            below = path if root == "/" else path[len(root):]
            folder = mount_point + below.rstrip("/")
            if version == 2 and not os.path.exists(os.path.join(folder, "cgroup.controllers")):
                continue
            if version == 2 and "memory" not in read_text(
                    os.path.join(folder, "cgroup.controllers")).split():
                continue
            return version, folder
    raise Skipped("this process has no memory cgroup whose folder can be seen")


def make_child_cgroup(version, parent, name, limit=CGROUP_LIMIT):
    """Makes a cgroup of limit bytes below parent; returns its folder and
    the file that takes a process into it.  Raises Skipped when the system
    refuses either."""
    folder = os.path.join(parent, "tenzor-%s-%d-%s" % (name, os.getpid(), uuid.uuid4().hex[:8]))
    try:
        os.mkdir(folder)
    except OSError as error:
        raise Skipped("no cgroup can be made below %s: %s" % (parent, error))
    try:
        if version == 1:
            limit_file = "memory.limit_in_bytes"
        else:
            limit_file = "memory.max"
            if not os.path.exists(os.path.join(folder, limit_file)):
                # The parent hands the memory controller down only when asked.
                with open(os.path.join(parent, "cgroup.subtree_control"), "w") as f:
                    f.write("+memory")
        with open(os.path.join(folder, limit_file), "w") as f:
            f.write(str(limit))
        # Swap would let the cgroup go past its limit, only slowly.
        swap_file = os.path.join(folder, "memory.swap.max")
        if version == 2 and os.path.exists(swap_file):
            with open(swap_file, "w") as f:
                f.write("0")
    except OSError as error:
        remove_cgroup(folder)
        raise Skipped("the cgroup %s takes no memory limit: %s" % (folder, error))
    return folder, os.path.join(folder, "cgroup.procs")


def remove_cgroup(folder):
    """Removes the cgroup, now that its processes have ended; the kernel may
    take a moment to see them gone."""
    for attempt in range(50):
        try:
            os.rmdir(folder)
            return
        except FileNotFoundError:
            return
        except OSError:
            if attempt == 49:
                raise
            time.sleep(0.1)


def cgroup_case(program, name):
    """The failures of a cgroup case; raises Skipped where there is no
    cgroup to run it in."""
    content, through_fifo, message, status = CGROUP_CASES[name]
    if isinstance(content, tuple):
        order = content
        content = tensor_file(order)
    if message is None:
        expected = loaded_text(order)
    elif message == b"memory":
        expected = INTRODUCTION + b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % order
    else:
        expected = INTRODUCTION + message
    version, parent = own_memory_cgroup()
    with tempfile.TemporaryDirectory(prefix="tenzor-cgroup-") as root:
        copy, cwd = place_program(program, root, content, fifo=through_fifo)
        folder, procs = make_child_cgroup(version, parent, name)
        try:
            feeder = feed_fifo(fifo_path(copy), content) if through_fifo else None
            # The shell joins the cgroup and then becomes the program.
            done = subprocess.run(["/bin/sh", "-c", 'echo $$ > "$1" && exec "$2"', "sh",
                                   procs, copy],
                                  cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            if feeder is not None:
                stop_feeding(fifo_path(copy), feeder)
        finally:
            remove_cgroup(folder)
    failures = check_run(done, b"", status, expected, b"")
    if done.returncode == -signal.SIGKILL:
        failures.insert(0, "killed, as the kernel does at the cgroup's limit")
    return failures


def address_space_case(program, name):
    """The failures of an address-space case."""
    order, limit = ADDRESS_SPACE_CASES[name]
    if order is None:
        content, expected = sample_files()
    else:
        content, expected = tensor_file(order), loaded_text(order)
    with tempfile.TemporaryDirectory(prefix="tenzor-limit-") as root:
        copy, cwd = place_program(program, root, content)
        status, out, err = run_under(copy, cwd, limit)
    failures = []
    if status != 0:
        failures.append("status %d under %d bytes, expected 0" % (status, limit))
    if out != expected:
        failures.append("standard output differs:\n--- got\n%r\n--- expected\n%r"
                        % (out[:300], expected[:300]))
    if err:
        failures.append("standard error: %r" % err[:300])
    return failures


def in_cgroup(procs, command):
    """The command that joins the cgroup whose processes file is procs and
    then runs command."""
    return ["/bin/sh", "-c", 'echo $$ > "$1" && shift && exec "$@"', "sh", procs] + command


def resident_bytes(pid):
    """The bytes the process pid holds now, 0 once it has ended."""
    try:
        with open("/proc/%d/statm" % pid) as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, IndexError, ValueError):
        return 0


# What the other process of the mid-load cases runs: it takes the bytes
# its argument says, says so, and ends once its standard input does.
TAKER = ("import sys\n"
         "taken = b'x' * int(sys.argv[1])\n"
         "print('taken', flush=True)\n"
         "sys.stdin.read()\n")


def mid_load_case(program, name):
    """The failures of a mid-load case; raises Skipped where there is no
    cgroup to run it in."""
    order = MID_LOAD_CASES[name]
    expected = INTRODUCTION + b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % order
    version, parent = own_memory_cgroup()
    failures = []
    with tempfile.TemporaryDirectory(prefix="tenzor-mid-load-") as root:
        copy, cwd = place_program(program, root, b"")
        write_tensor_file(os.path.join(os.path.dirname(copy), "inputs", "TENZOR.TXT"), order)
        folder, procs = make_child_cgroup(version, parent, "mid-load", MID_LOAD_LIMIT)
        run = taker = None
        try:
            run = subprocess.Popen(in_cgroup(procs, [copy]), cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            while run.poll() is None and resident_bytes(run.pid) < MID_LOAD_STOP:
                time.sleep(0.0005)
            stopped_at = resident_bytes(run.pid)
            os.kill(run.pid, signal.SIGSTOP)
            taker = subprocess.Popen(
                in_cgroup(procs, [sys.executable, "-c", TAKER, str(MID_LOAD_TAKEN)]),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            said = taker.stdout.readline()
            os.kill(run.pid, signal.SIGCONT)
            out, err = run.communicate()
            try:
                taker.stdin.close()
            except BrokenPipeError:
                pass
            taker_status = taker.wait()
        finally:
            for process in (run, taker):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
            remove_cgroup(folder)
    print("stopped at %.1f MiB, the other process said %r" % (stopped_at / 2**20, said))
    if said != b"taken\n" or taker_status != 0:
        failures.append("the other process was killed: it said %r, status %d" % (said, taker_status))
    if run.returncode == -signal.SIGKILL:
        failures.append("killed, as the kernel does at the cgroup's limit")
    done = subprocess.CompletedProcess([copy], run.returncode, out, err)
    return failures + check_run(done, b"", 1, expected, b"")


def sweep_run(copy, cwd, version, parent, limit, into_pipe):
    """Returns what a run of the sweep under limit came to: "tensor",
    "message" or what else it did."""
    loaded = loaded_text(TALL)
    memory = INTRODUCTION + b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % TALL
    folder, procs = make_child_cgroup(version, parent, "sweep", limit)
    try:
        done = subprocess.run(in_cgroup(procs, [copy]), cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE if into_pipe else subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    finally:
        remove_cgroup(folder)
    out = done.stdout if into_pipe else None
    if done.returncode == 0 and out in (loaded, None) and not done.stderr:
        return "tensor"
    if done.returncode == 1 and out in (memory, None) and not done.stderr:
        return "message"
    return "status %d, %r" % (done.returncode, (done.stdout or b"")[:100] + done.stderr[:100])


def sweep_case(program):
    """The failures of the limit sweep; raises Skipped where there is no
    cgroup to run it in."""
    version, parent = own_memory_cgroup()
    failures = []
    with tempfile.TemporaryDirectory(prefix="tenzor-sweep-") as root:
        copy, cwd = place_program(program, root, tensor_file(TALL))
        runs = [(limit, into_pipe) for into_pipe in (True, False) for limit in SWEEP_LIMITS]
        with concurrent.futures.ThreadPoolExecutor(SWEEP_AT_ONCE) as pool:
            ends = list(pool.map(lambda run: sweep_run(copy, cwd, version, parent, *run), runs))
    for into_pipe in (True, False):
        where = "into a pipe" if into_pipe else "into /dev/null"
        outcomes = [(limit, end) for (limit, pipe), end in zip(runs, ends) if pipe == into_pipe]
        printing = [limit for limit, end in outcomes if end == "tensor"]
        for limit, end in outcomes:
            if end not in ("tensor", "message"):
                failures.append("%s under %.3f MiB: %s" % (where, limit / 2**20, end))
        if SWEEP_LIMITS[-1] not in printing:
            failures.append("%s under %.3f MiB: no tensor" % (where, SWEEP_LIMITS[-1] / 2**20))
        else:
            print("%s: the lowest limit that prints is %.3f MiB" % (where, min(printing) / 2**20))
    return failures


def read_to_end(pipe, into):
    """Appends all pipe holds to the list into, then closes it."""
    chunks = []
    while True:
        chunk = pipe.read(1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    pipe.close()
    into.append(b"".join(chunks))


def concurrent_case(program, name, tries):
    """The failures of the case's runs at once in one cgroup, tries times
    over; raises Skipped where there is no cgroup to run them in."""
    runs_at_once = CONCURRENT_CASES[name]
    loaded = loaded_text(TALL)
    memory = INTRODUCTION + b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % TALL
    version, parent = own_memory_cgroup()
    failures = []
    with tempfile.TemporaryDirectory(prefix="tenzor-cgroup-") as root:
        copy, cwd = place_program(program, root, tensor_file(TALL))
        for attempt in range(tries):
            folder, procs = make_child_cgroup(version, parent, "at-once", CONCURRENT_LIMIT)
            try:
                runs = []
                for _ in range(runs_at_once):
                    process = subprocess.Popen(
                        ["/bin/sh", "-c", 'echo $$ > "$1" && exec "$2"', "sh", procs, copy],
                        cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
                    out, err = [], []
                    readers = [threading.Thread(target=read_to_end, args=(process.stdout, out)),
                               threading.Thread(target=read_to_end, args=(process.stderr, err))]
                    for reader in readers:
                        reader.start()
                    runs.append((process, readers, out, err))
                ends = []
                for process, readers, out, err in runs:
                    status = process.wait()
                    for reader in readers:
                        reader.join()
                    ends.append((status, out[0], err[0]))
            finally:
                remove_cgroup(folder)
            printed = 0
            for run, (status, out, err) in enumerate(ends):
                if status == 0 and out == loaded and not err:
                    printed += 1
                elif status == 1 and out == memory and not err:
                    pass
                else:
                    failures.append("try %d, run %d: status %d, %d bytes of output starting %r,"
                                    " error %r" % (attempt + 1, run + 1, status, len(out),
                                                   out[:200], err[:200]))
            if printed == 0:
                failures.append("try %d: no run printed the tensor" % (attempt + 1))
            print("try %d: %d of %d runs printed the tensor"
                  % (attempt + 1, printed, runs_at_once))
    return failures


# The order of the tensor of the open case, and the limits of the search
# for the lowest limit under which the program starts: it cannot under the
# lower, and loads the tensor under the higher.
OPENED = (2, 3, 4)
SEARCH_LIMITS = (1 << 20, 1 << 30)
PAGE = 4096

OPEN_MESSAGE = b"  Na otvorenie suboru TENZOR.TXT nie je dost pamate.\n"


def run_under(copy, cwd, limit):
    """Returns the status, output and standard error of a run of the
    program under an address-space limit of limit bytes."""
    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    done = subprocess.run([copy], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=preexec)
    return done.returncode, done.stdout, done.stderr


def open_outcome(run):
    """Returns what a run of the open case came to: "unstarted" (the loader
    could not map the program, or the kernel start it: as the introduction
    is written out first, a run that started writes it), "open" (no memory
    to open the file), "tensor" (none for the tensor), "loaded", or None for
    anything else."""
    status, out, err = run
    m, n, o = OPENED
    known = {
        (1, INTRODUCTION + OPEN_MESSAGE): "open",
        (1, INTRODUCTION + b"  Na tenzor T radu %dx%dx%d nie je dost pamate.\n" % (m, n, o)):
            "tensor",
        (0, loaded_text(OPENED)): "loaded",
    }
    if (status == 127 or status == -signal.SIGSEGV) and out == b"":
        return "unstarted"
    if err != b"":
        return None
    return known.get((status, out))


def lowest_limit(copy, cwd, low, high, reached):
    """Returns the lowest limit, in pages, in (low, high] under which a
    run's outcome is reached, the outcome at low not being reached and the
    one at high being so."""
    while high - low > PAGE:
        middle = (low + high) // 2 // PAGE * PAGE
        if reached(open_outcome(run_under(copy, cwd, middle))):
            high = middle
        else:
            low = middle
    return high


def open_case(program):
    """The failures of the open case."""
    with tempfile.TemporaryDirectory(prefix="tenzor-limit-") as root:
        copy, cwd = place_program(program, root, tensor_file(OPENED))
        low, high = SEARCH_LIMITS
        ends = [open_outcome(run_under(copy, cwd, limit)) for limit in (low, high)]
        if ends != ["unstarted", "loaded"]:
            return ["under %d and %d bytes the runs came to %s, not to no start and the tensor"
                    % (low, high, ends)]
        started = lowest_limit(copy, cwd, low, high, lambda outcome: outcome != "unstarted")
        loaded = lowest_limit(copy, cwd, started, high, lambda outcome: outcome == "loaded")
        # The limits between, a page apart near the lower end, where the
        # open fails, and then evenly.
        limits = [started + PAGE * step for step in range(64)]
        limits += [started + (loaded - started) * step // 64 for step in range(64)]
        failures = []
        seen = set()
        for limit in sorted(set(limit for limit in limits if limit < loaded)):
            run = run_under(copy, cwd, limit)
            outcome = open_outcome(run)
            if outcome in (None, "unstarted"):
                failures.append("under %d bytes: status %d, output %r, error %r"
                                % (limit, run[0], run[1][:300], run[2][:300]))
            seen.add(outcome)
        if not failures:
            print("limits from %d to %d bytes: %s" % (started, loaded,
                                                       sorted(str(outcome) for outcome in seen)))
    return failures[:10]


def pipe_case(program, name):
    """The failures of a pipe case."""
    ignore = PIPE_CASES[name]
    expected = loaded_text(PIPED)
    # The reader stops after the introduction, the heading and a little more.
    wanted = len(expected.split(b"\n  m = 1:\n")[0]) + 100
    with tempfile.TemporaryDirectory(prefix="tenzor-pipe-") as root:
        copy, cwd = place_program(program, root, tensor_file(PIPED))

        def preexec():
            if ignore:
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        process = subprocess.Popen([copy], cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=preexec)
        got = b""
        while len(got) < wanted:
            piece = process.stdout.read(wanted - len(got))
            if not piece:
                break
            got += piece
        process.stdout.close()
        err = process.stderr.read()
        process.stderr.close()
        status = process.wait()
    failures = []
    if got != expected[:wanted]:
        failures.append("the output starts differently:\n--- got\n%r\n--- expected\n%r"
                        % (got, expected[:wanted]))
    if ignore:
        if status != 1:
            failures.append("status %d, expected 1" % status)
        if err != b"  Vystup sa nepodarilo zapisat.\n":
            failures.append("standard error: %r" % err[:2000])
    else:
        if status != -signal.SIGPIPE:
            failures.append("status %d, expected the end through SIGPIPE" % status)
        if err:
            failures.append("unexpected standard error: %r" % err[:2000])
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the built program")
    parser.add_argument("--address-sanitizer", action="store_true",
                        help="the program is built with the address sanitizer")
    parser.add_argument("--list", action="store_true", help="list the cases and stop")
    parser.add_argument("--tries", type=int, default=CONCURRENT_TRIES,
                        help="tries of the cases of runs at once (default %d)" % CONCURRENT_TRIES)
    parser.add_argument("cases", nargs="*", help="the cases to run (default: all)")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    if not args.program:
        parser.error("--program is needed")
    program = os.path.realpath(args.program)
    names = args.cases or CASES
    unknown = [name for name in names if name not in CASES]
    if unknown:
        parser.error("no such case: %s" % ", ".join(unknown))
    bad = 0
    skipped = 0
    for name in names:
        try:
            if name in MEMORY_CASES:
                failures = memory_case(program, name, args.address_sanitizer)
                if failures is None:
                    raise Skipped("the address sanitizer cannot start under an address-space limit")
            elif name in PIPE_CASES:
                failures = pipe_case(program, name)
            elif name in CGROUP_CASES:
                failures = cgroup_case(program, name)
            elif name == "open_under_limit":
                if args.address_sanitizer:
                    raise Skipped("the address sanitizer cannot start under an address-space limit")
                failures = open_case(program)
            elif name in ADDRESS_SPACE_CASES:
                if args.address_sanitizer:
                    raise Skipped("the address sanitizer cannot start under an address-space limit")
                failures = address_space_case(program, name)
            elif name in MID_LOAD_CASES:
                failures = mid_load_case(program, name)
            elif name == "cgroup_limit_sweep":
                if args.address_sanitizer:
                    raise Skipped("the address sanitizer's own memory is beyond the estimate")
                failures = sweep_case(program)
            elif name in CONCURRENT_CASES:
                if args.address_sanitizer:
                    raise Skipped("the address sanitizer's own memory is beyond the estimate")
                failures = concurrent_case(program, name, args.tries)
            elif name == "short_stream_under_limit":
                failures = short_stream_case(program, args.address_sanitizer)
            else:
                failures = fitting_case(program, args.address_sanitizer)
        except Skipped as why:
            skipped += 1
            print("skip %s: %s" % (name, why))
            continue
        if failures:
            bad += 1
            print("FAIL %s" % name)
            for failure in failures:
                print("  " + failure)
        else:
            print("ok   %s" % name)
    if bad:
        return 1
    return SKIPPED if skipped == len(names) else 0


if __name__ == "__main__":
    sys.exit(main())
