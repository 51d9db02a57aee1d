#!/usr/bin/env python3
"""Whole-process benchmark of gen_kor_addr against cp and its memory floors.

For each size S (MB) in --sizes and each input in --inputs, a synthetic
parent genesis is generated once by bench/make_genesis.py (seed 3) under
BUILD/bench/home-S (shuffled: "alloc" in the order its accounts are drawn)
or BUILD/bench/home-S-sorted (sorted: the same document with "alloc" in byte
order of its keys, as a node writes it); from 100 MB up, also a copy of the
shuffled input under BUILD/bench/home-S-refused whose byte 20% in, inside a
string of the stakers (before the C-chain genesis), is 0x01, a raw control
character that JSON forbids there. The inputs stay between runs. Before the
runs it prints where they are, the disk they and the runs take, the most
memory the runs take at once and the processors the run may use, all from
the sizes asked for. Then, after one untimed run of each that warms the page
cache, each round runs in turn:

  - the command, BUILD/gen_kor_addr, with HOME pointed there;
  - floor (c): BUILD/bench/floor --map, which maps the input and write()s as
    many bytes as the command writes straight from the mapping: what a
    program that maps its input, as the command does, cannot avoid;
  - cp: `cp` of the input to a scratch file beside it (GNU cp on Linux copies
    inside the kernel, with copy_file_range);
  - floor (a): BUILD/bench/floor, which reads the input into fresh memory
    and writes as many bytes as the command writes, from fresh memory: what
    a program that holds its input and output in memory cannot avoid (the
    command does not copy its source, so it can beat this one);
  - refused: the command on the copy that its reader refuses, for the
    shuffled input from 100 MB up, with HOME pointed at that copy's home: it
    must exit with status 1, print one line on standard error saying the
    text is not valid JSON, and write nothing;
  - Python's json (json.loads, json.dumps with sort_keys and indent=2), in
    fewer rounds, after the others, and only up to 200 MB unless asked.

Every run is a child process whose own resource use comes from os.wait4.
The command and its yardsticks alternate so that drift of the machine's speed
hits them alike; a ratio is the median of the ratios within each round.
The derived files of the two inputs of one size must be the same bytes but
for the start time.

It prints, per size and input: median wall time and its spread over the
rounds, user and system time, peak RSS, and the ratios to the floors and to
cp; where the refusal was timed, how fast it was ("refused at 20%: 0.12 s,
0.9x cp"), which has no target: well under the time of the whole derivation,
it shows that a failure stops every thread at once rather than after the
whole file is read. A median whose rounds spread (slowest - fastest, over
the median) over more than 25% of it is marked "(unsteady: spread NN%)",
and nothing is concluded from it: the growth table prints "-" for a relative
figure that would rest on it, and a target judged from it is [UNSURE], with
a line that says why, rather than [ok] or [MISSED]. Then the targets, from
100 MB up (smaller inputs are shown for reference: the process's own few MiB
weigh on them), each with what its bound means, beside the processors the
run may use: the command starts threads beside its own for sources of
16 MiB and more, and the targets were set for five or more free processors,
so on fewer, or where the host steals time, a [MISSED] says more about the
machine than about the command:

  - shuffled: wall time at most 2.5x cp and at most 1.2x floor (c);
  - sorted: wall time at most 1.1x floor (c);
  - peak RSS at most 1.2x the input;
  - linear: from 1 GB up, the ratio to cp at each size at most that at the
    size below;

Then, unless --no-micro, it runs the JSON microbenchmarks
(BUILD/bench/json_bench, when built), after a paragraph that says what each
of its rows measures, that Google Benchmark's "Run on (N X ...)" counts the
machine's processors rather than the run's, and that its warning of a DEBUG
library is about the library, not the code measured. With --plot PATH (make
bench-scale) it draws wall time, the command's ratios and peak memory
against the input size into PATH, with the spread of the rounds, and prints
PATH last; without matplotlib it says so in one line and goes on.

  python3 bench/bench.py --build build-bench --sizes 100,1000
  python3 bench/bench.py --build build-bench --sizes 10000 --runs 3

Exit status: 0 when every run succeeded, the refused copies were refused
and the derived files agree (and, with --strict, no target was missed; an
unsure one is not), 1 when a run failed, a refused copy was not refused, the
derived files differ or a target was missed under --strict, 2 when something
needed is missing.
"""

import argparse
import json
import mmap
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

MAKE_GENESIS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "make_genesis.py")
MAINNET = os.path.join("work", "mav", "mainnet")
INPUT_NAME = "genesis_mainnet.json"
OUTPUT_NAME = "kor_genesis_valid.json"
SCRATCH_NAME = "bench_scratch.json"

# The inputs: name, make_genesis.py options, suffix of the home folder.
INPUTS = {"shuffled": ([], ""), "sorted": (["--sorted-alloc"], "-sorted")}
# The programs of a round, in their order, with the figures' colours.
COMMAND, FLOOR_C, CP, FLOOR_A, PYTHON = (
    "command", "floor (c)", "cp", "floor (a)", "python")
PROGRAMS = (COMMAND, FLOOR_C, CP, FLOOR_A)
# The command on the copy of the shuffled input that its reader refuses; it
# runs last in the rounds of the shuffled input, in a home of its own.
REFUSED = "refused"
REFUSED_SUFFIX = "-refused"
FLOORS = (
    (FLOOR_C, "map the input, write() the output's size straight from the "
              "mapping (what a program that maps its input, as the command "
              "does, cannot avoid)"),
    (FLOOR_A, "read the input into fresh memory, write the output's size "
              "from fresh memory (what a program that holds input and "
              "output in memory pays; the command maps its source and "
              "copies none of it, so it can beat this one)"),
    (CP, "GNU cp of the input, which copies inside the kernel "
         "(copy_file_range)"),
)
# Wall time / yardstick, per input.
TARGET_RATIOS = {"shuffled": ((CP, 2.5), (FLOOR_C, 1.2)),
                 "sorted": ((FLOOR_C, 1.1),)}
TARGET_RSS_RATIO = 1.2     # peak RSS / input size
TARGETS_FROM_MB = 100      # the targets are for 100 MB and up
LINEAR_FROM_MB = 1000      # the ratio to cp may not grow from here on
PYTHON_LARGE_MB = 200.0    # Python json skipped above this size
REFUSE_FROM_MB = 100       # the refusal is timed from this size up
REFUSE_AT = 0.2            # where in the copy the forbidden byte goes
# A median whose rounds spread over more than this share of it, from the
# fastest to the slowest, is too unsteady to conclude from.
UNSTEADY_SPREAD = 0.25
# The estimates of the disk and memory a run takes, before it runs: the
# derived file is about 0.9x its source (make_genesis.py's inputs, 2 MB to
# 1 GB), and Python's json peaks at about five times its input (20 MB).
OUTPUT_PER_INPUT = 0.9
PYTHON_RSS_PER_INPUT = 5.0
# The command starts threads beside its own for sources of this many bytes
# and more (utils/threads.h), at most MostThreads of them: five processors
# in all.
THREADS_FROM_BYTES = 16 << 20
PROCESSORS_FOR_TARGETS = 5

PY_YARDSTICK = r"""
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.loads(f.read())
text = json.dumps(doc, sort_keys=True, indent=2)
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write(text)
"""


def log(msg=""):
    print(msg, flush=True)


def say(text, indent="", more=None):
    """Logs a paragraph wrapped to the width of the tables."""
    log(textwrap.fill(text, 78, initial_indent=indent,
                      subsequent_indent=indent if more is None else more,
                      break_on_hyphens=False, break_long_words=False))


def size_label(size):
    return "%g" % size


def maxrss_bytes(ru):
    # ru_maxrss is in kilobytes on Linux, in bytes on macOS.
    return ru.ru_maxrss if sys.platform == "darwin" else ru.ru_maxrss * 1024


def processors():
    """The processors this process may run on, as the command counts them."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def and_list(items):
    items = list(items)
    return ", ".join(items[:-1]) + " and " + items[-1] if len(items) > 1 else "".join(items)


def gb(n):
    return "%.1f GB" % (n / 1e9) if n >= 1e9 else "%.0f MB" % (n / 1e6)


def gib(n):
    return "%.1f GiB" % (n / 2**30) if n >= 2**30 else "%.0f MiB" % (n / 2**20)


class Paths:
    def __init__(self, build, size, kind="shuffled"):
        suffix = REFUSED_SUFFIX if kind == REFUSED else INPUTS[kind][1]
        self.home = os.path.abspath(os.path.join(
            build, "bench", "home-" + size_label(size) + suffix))
        self.mainnet = os.path.join(self.home, MAINNET)
        self.src = os.path.join(self.mainnet, INPUT_NAME)
        self.dst = os.path.join(self.mainnet, OUTPUT_NAME)
        self.scratch = os.path.join(self.mainnet, SCRATCH_NAME)
        # The warm-up's derived file, kept to compare the two inputs.
        self.derived = os.path.join(self.home, OUTPUT_NAME)


# --------------------------------------------------------------------------
# Inputs


def generate(path, size, kind):
    """Writes the input `kind` of `size` MB at `path` unless it is there
    already."""
    if os.path.exists(path):
        log("input %s MB %s: %s (%.1f MB, already there)"
            % (size_label(size), kind, path, os.path.getsize(path) / 1e6))
        return True
    os.makedirs(os.path.dirname(path), exist_ok=True)
    partial = path + ".partial"
    log("input %s MB %s: generating %s (seed 3)..."
        % (size_label(size), kind, path))
    t0 = time.perf_counter()
    rc = subprocess.call([sys.executable, MAKE_GENESIS, partial,
                          "--size-mb", "%g" % size, "--seed", "3"]
                         + INPUTS[kind][0], stdout=subprocess.DEVNULL)
    if rc != 0:
        log("error: make_genesis.py exited with %d" % rc)
        return False
    os.replace(partial, path)
    log("  done in %.1f s: %.1f MB" % (time.perf_counter() - t0,
                                       os.path.getsize(path) / 1e6))
    return True


NODE_ID = b'"nodeID": "NodeID-'


def refusal_offset(path):
    """Where the copy of the input at `path` that the reader refuses gets its
    forbidden byte: the first character after "NodeID-" of the last staker
    whose nodeID begins before REFUSE_AT of the length (or of the first
    staker, when they all begin after it). The stakers lie before the C-chain
    genesis, so the reader meets the byte while it reads the parent's own
    members. None when the input has no staker."""
    with open(path, "rb") as f, \
            mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        stakers = m.find(b'"initialStakers": [')
        cchain = m.find(b'"cChainGenesis": "', max(stakers, 0))
        if stakers < 0 or cchain < 0:
            return None
        at = m.rfind(NODE_ID, stakers, max(stakers, min(int(len(m) * REFUSE_AT), cchain)))
        if at < 0:
            at = m.find(NODE_ID, stakers, cchain)
        return at + len(NODE_ID) if at >= 0 else None


def make_refused(build, size):
    """Writes, unless it is there already, the copy of the shuffled input of
    `size` MB whose byte at refusal_offset() is 0x01, a control character
    that JSON forbids inside a string. Returns that offset, None on
    failure."""
    src = Paths(build, size).src
    path = Paths(build, size, REFUSED).src
    at = refusal_offset(src)
    if at is None:
        log("error: %s has no staker to make a refused copy from" % src)
        return None
    if os.path.exists(path) and os.path.getsize(path) == os.path.getsize(src):
        with open(path, "rb") as f:
            f.seek(at)
            if f.read(1) == b"\x01":
                log("input %s MB refused: %s (already there)" % (size_label(size), path))
                return at
    os.makedirs(os.path.dirname(path), exist_ok=True)
    partial = path + ".partial"
    log("input %s MB refused: copying the shuffled input to %s, byte %d "
        "(%.1f%% in) set to 0x01..." % (size_label(size), path, at,
                                        100.0 * at / os.path.getsize(src)))
    shutil.copyfile(src, partial)
    with open(partial, "r+b") as f:
        f.seek(at)
        f.write(b"\x01")
    os.replace(partial, path)
    return at


def estimate_needs(args):
    """Prints where the inputs stay and the disk they take, the most memory
    the runs take at once and the processors they may use, from the sizes
    asked for (and the sizes of the inputs already there)."""
    refusals = [s for s in args.sizes if refusal_timed(args, s)]
    kept = {}      # bytes per home pattern, those there and those to make
    to_make = 0
    for size in args.sizes:
        for kind in list(args.inputs) + ([REFUSED] if size in refusals else []):
            src = Paths(args.build, size, kind).src
            there = os.path.exists(src)
            n = os.path.getsize(src) if there else size * 1e6
            home = "home-S" + (REFUSED_SUFFIX if kind == REFUSED else INPUTS[kind][1])
            kept[home] = kept.get(home, 0) + n
            to_make += 0 if there else n
    # The derived files of every input stay until the two inputs of each
    # size are compared, after the last size; the largest size adds its
    # output and the scratch copy of cp and the floors.
    biggest = max(args.sizes) * 1e6
    derived = sum(args.sizes) * 1e6 * OUTPUT_PER_INPUT * len(args.inputs)
    scratch = biggest * OUTPUT_PER_INPUT + biggest
    refused_home = "home-S" + REFUSED_SUFFIX
    say("Inputs: kept between runs under %s in %s (S = %s): about %s of disk%s%s."
        " While the rounds run, the derived files and a scratch copy take up"
        " to %s more, removed at the end%s."
        % (os.path.join(os.path.abspath(args.build), "bench"), and_list(kept),
           ", ".join(size_label(s) for s in args.sizes), gb(sum(kept.values())),
           " (%s of it for the copies that the reader refuses)" % gb(kept[refused_home])
           if refused_home in kept else "",
           ", of which %s are still to be generated" % gb(to_make) if to_make else "",
           gb(derived + scratch),
           " but for the last derived file of each input (--keep-output)"
           if args.keep_output else ""))
    peaks = []
    for size in args.sizes:
        b = size * 1e6
        peaks.append((b * (1 + OUTPUT_PER_INPUT), FLOOR_A, size))
        peaks.append((b * TARGET_RSS_RATIO, COMMAND, size))
        if not args.no_python and (size <= PYTHON_LARGE_MB or args.python_large):
            peaks.append((b * PYTHON_RSS_PER_INPUT, PYTHON, size))
    most, who, at = max(peaks)
    why = {FLOOR_A: "floor (a) at %s MB, which reads the whole input into"
                    " fresh memory and writes from fresh memory",
           COMMAND: "the command at %s MB, which maps its input and holds"
                    " about a fifth more",
           PYTHON: "Python's json at %s MB, which holds the text, its tree and"
                   " the text it writes"}[who] % size_label(at)
    command = max(args.sizes) * 1e6 * TARGET_RSS_RATIO
    say("Memory: at most about %s at once, for %s; the command itself takes"
        " about %.1fx its input (%s at %s MB)."
        % (gib(most), why, TARGET_RSS_RATIO, gib(command),
           size_label(max(args.sizes))))
    log("Processors: this run may use %d (the machine has %s)."
        % (processors(), os.cpu_count() or "an unknown number"))


def refusal_timed(args, size):
    return "shuffled" in args.inputs and size >= REFUSE_FROM_MB


# --------------------------------------------------------------------------
# Timed runs


class Run:
    def __init__(self, wall, rss, user, sys_, code, stderr):
        self.wall = wall
        self.rss = rss
        self.user = user
        self.sys = sys_
        self.code = code
        self.stderr = stderr


def run_child(cmd, env, timeout, out_dir):
    """Runs `cmd`; returns a Run with that child's own resource usage."""
    with tempfile.TemporaryFile(dir=out_dir) as so, \
            tempfile.TemporaryFile(dir=out_dir) as se:
        t0 = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL,
                                stdout=so, stderr=se)
        timer = threading.Timer(timeout, _kill, (proc.pid,))
        timer.start()
        try:
            _, status, ru = os.wait4(proc.pid, 0)
        finally:
            timer.cancel()
        wall = time.perf_counter() - t0
        code = os.waitstatus_to_exitcode(status)
        proc.returncode = code  # reaped here, not by Popen
        se.seek(0)
        err = se.read().decode("utf-8", "replace")
    return Run(wall, maxrss_bytes(ru), ru.ru_utime, ru.ru_stime, code,
               err.strip())


def _kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def settle(args):
    # The previous run's output is written back here, not during the next
    # timed run.
    if not args.no_sync and hasattr(os, "sync"):
        os.sync()


def timed(args, result, name, cmd, env, paths, out_path):
    """Runs one program once; its Run goes into `result`, None on failure
    (so that the runs of one round share their index)."""
    remove(out_path)
    settle(args)
    r = run_child(cmd, env, args.timeout, paths.mainnet)
    ok = r.code == 0 and os.path.exists(out_path)
    if not ok:
        msg = "%s run failed (exit %d)%s" % (
            name, r.code, ": " + r.stderr if r.stderr else "")
        log("error: " + msg)
        result["failures"].append(msg)
    result["runs"][name].append(r if ok else None)
    log("   %-12s %8.3f s  %8.1f MiB" % (name, r.wall, r.rss / 2**20))


def stolen_ticks():
    """The processors' time the host ran something else while this machine
    wanted to run (steal, in clock ticks, all processors), where the system
    counts it (Linux /proc/stat); None elsewhere."""
    try:
        with open("/proc/stat") as f:
            fields = f.readline().split()
        return int(fields[8]) if fields[0] == "cpu" and len(fields) > 8 else None
    except (OSError, ValueError):
        return None


def timed_refusal(args, result, cmd, env, paths):
    """Runs the command once on the copy that its reader refuses; its Run
    goes into `result`, None when it did not refuse as it should: exit
    status 1, one line on standard error saying the text is not valid JSON,
    and no derived file."""
    remove(paths.dst)
    settle(args)
    r = run_child(cmd, env, args.timeout, paths.mainnet)
    lines = r.stderr.splitlines()
    wrote = os.path.exists(paths.dst)
    ok = (r.code == 1 and len(lines) == 1 and "not valid JSON" in lines[0]
          and not wrote)
    if not ok:
        msg = ("the command did not refuse %s as it should (exit %d, %d "
               "line(s) on standard error%s)%s"
               % (paths.src, r.code, len(lines), ", and it wrote " + paths.dst
                  if wrote else "", ": " + r.stderr if r.stderr else ""))
        log("error: " + msg)
        result["refusal_failures"].append(msg)
        remove(paths.dst)
    result["runs"][REFUSED].append(r if ok else None)
    log("   %-12s %8.3f s  %8.1f MiB" % (REFUSED, r.wall, r.rss / 2**20))


def bench_size(args, command, floor, size, kind, refused_at=None):
    """Times the command, its floors and cp on one input; with `refused_at`
    (the offset of the forbidden byte), also the command on the copy of this
    input that its reader refuses."""
    paths = Paths(args.build, size, kind)
    env = dict(os.environ, HOME=paths.home)
    refused = Paths(args.build, size, REFUSED) if refused_at is not None else None
    result = {"size_mb": size, "input": kind,
              "input_bytes": os.path.getsize(paths.src),
              "runs": {name: [] for name in PROGRAMS + (REFUSED, PYTHON)},
              "failures": [], "refusal_failures": []}
    if refused:
        result["refused_at"] = refused_at
    log("")
    log("== %s MB %s (%.1f MB input): %d rounds"
        % (size_label(size), kind, result["input_bytes"] / 1e6, args.runs))
    remove(paths.dst)
    remove(paths.derived)
    warm = run_child([command], env, args.timeout, paths.mainnet)
    if warm.code != 0 or not os.path.exists(paths.dst):
        msg = "warm-up run failed (exit %d)%s" % (
            warm.code, ": " + warm.stderr if warm.stderr else "")
        log("error: " + msg)
        result["failures"].append(msg)
        return result
    out_bytes = os.path.getsize(paths.dst)
    result["output_bytes"] = out_bytes
    os.replace(paths.dst, paths.derived)
    cmds = {
        COMMAND: [command],
        FLOOR_C: [floor, "--map", paths.src, str(out_bytes), paths.scratch],
        CP: ["cp", paths.src, paths.scratch],
        FLOOR_A: [floor, paths.src, str(out_bytes), paths.scratch],
    }
    for name in PROGRAMS[1:]:
        run_child(cmds[name], env, args.timeout, paths.mainnet)
    if refused:
        # Its own home: whatever it did, the derived file of the good input
        # is not touched.
        refused_env = dict(os.environ, HOME=refused.home)
        run_child([command], refused_env, args.timeout, refused.mainnet)
        remove(refused.dst)
    stolen, began = stolen_ticks(), time.monotonic()
    try:
        for i in range(args.runs):
            log("  round %d/%d" % (i + 1, args.runs))
            for name in PROGRAMS:
                timed(args, result, name, cmds[name], env, paths,
                      paths.dst if name == COMMAND else paths.scratch)
            if refused:
                timed_refusal(args, result, [command], refused_env, refused)
    finally:
        remove(paths.scratch)
        if refused:
            remove(refused.dst)
        if not args.keep_output:
            remove(paths.dst)
        settle(args)
    now = stolen_ticks()
    if stolen is not None and now is not None:
        # A processor's worth of time over the rounds' wall time.
        result["stolen"] = (now - stolen) / os.sysconf("SC_CLK_TCK") / max(
            time.monotonic() - began, 1e-9)
    return result


START_TIME = b'"startTime": '


def first_difference(a, b, start):
    """The first index from `start` at which the bytes a and b (of one
    length) differ, found by halving: slices compare at memcmp speed."""
    lo, hi = start, len(a)
    while hi - lo > 64:
        mid = (lo + hi) // 2
        if a[lo:mid] == b[lo:mid]:
            lo = mid
        else:
            hi = mid
    while a[lo] == b[lo]:
        lo += 1
    return lo


def same_but_start_time(path_a, path_b, chunk=1 << 22):
    """Whether two derived files hold the same bytes but for the digits of
    "startTime" (the clock of each run)."""
    if os.path.getsize(path_a) != os.path.getsize(path_b):
        return False
    digits = re.compile(rb"[0-9]*")
    keep = 64  # bytes of the previous chunk kept to look back into
    with open(path_a, "rb") as fa, open(path_b, "rb") as fb:
        tail_a = tail_b = b""
        while True:
            at = len(tail_a)
            a, b = tail_a + fa.read(chunk), tail_b + fb.read(chunk)
            if len(a) == at:
                return True
            while a[at:] != b[at:]:
                i = first_difference(a, b, at)
                end = digits.match(a, i).end()
                if end == i or digits.match(b, i).end() != end:
                    return False
                j = i
                while j > 0 and a[j - 1:j].isdigit():
                    j -= 1
                if (a[j - len(START_TIME):j] != START_TIME
                        or b[j - len(START_TIME):j] != START_TIME):
                    return False
                at = end
            tail_a, tail_b = a[-keep:], b[-keep:]


def compare_inputs(build, results):
    """Checks that the two inputs of each size derive the same file; adds a
    failure to the result of the sorted input when they do not. Removes the
    derived files kept for it."""
    by_size = {}
    for res in results:
        by_size.setdefault(res["size_mb"], {})[res["input"]] = res
    for size, pair in sorted(by_size.items()):
        if len(pair) == 2 and not any(r["failures"] for r in pair.values()):
            a, b = (Paths(build, size, kind).derived for kind in ("shuffled", "sorted"))
            same = same_but_start_time(a, b)
            log("%s MB: the derived files of the two inputs are %s"
                % (size_label(size), "the same but for the start time" if same
                   else "NOT the same"))
            if not same:
                pair["sorted"]["failures"].append(
                    "%s and %s differ beyond the start time" % (a, b))
        for kind in pair:
            remove(Paths(build, size, kind).derived)


def bench_python(args, result):
    """Times Python's json on the input of `result`, after every other run:
    the memory it leaves fragmented slows the page faults of what follows."""
    size = result["size_mb"]
    if args.no_python or result["failures"] or (
            size > PYTHON_LARGE_MB and not args.python_large):
        return
    paths = Paths(args.build, size, result["input"])
    cmd = [sys.executable, "-c", PY_YARDSTICK, paths.src, paths.scratch]
    log("")
    log("== %s MB %s: Python json, %d run(s)"
        % (size_label(size), result["input"], args.python_runs))
    try:
        for _ in range(args.python_runs):
            timed(args, result, PYTHON, cmd, dict(os.environ), paths,
                  paths.scratch)
    finally:
        remove(paths.scratch)
        settle(args)


# --------------------------------------------------------------------------
# Report


def done(runs):
    return [r for r in runs if r is not None]


def median(runs, field):
    runs = done(runs)
    return statistics.median(getattr(r, field) for r in runs) if runs else None


def ratios(res, name, other):
    """The wall time of `name` over that of `other`, round by round, for the
    rounds in which both ran."""
    return [a.wall / b.wall for a, b in zip(res["runs"][name], res["runs"][other])
            if a is not None and b is not None and b.wall > 0]


def ratio(res, name, other):
    if PYTHON in (name, other):  # not run in the rounds: medians
        a, b = median(res["runs"][name], "wall"), median(res["runs"][other], "wall")
        return a / b if a and b else None
    r = ratios(res, name, other)
    return statistics.median(r) if r else None


def fmt(x, form="%.2f"):
    return form % x if x is not None else "-"


def seconds(x):
    return "%.2f s" % x if x >= 0.1 else "%.3f s" % x


def spread(res, name):
    """(slowest - fastest) / median of the wall times of `name`'s rounds on
    one input; None without a run."""
    walls = [r.wall for r in done(res["runs"][name])]
    if not walls:
        return None
    m = statistics.median(walls)
    return (max(walls) - min(walls)) / m if m > 0 else 0.0


def unsteady(res, name):
    s = spread(res, name)
    return s is not None and s > UNSTEADY_SPREAD


def unsteady_note(res, name):
    """"(unsteady: spread NN%)" when the median of `name` on this input is
    too unsteady to conclude from, else ""."""
    return "(unsteady: spread %.0f%%)" % (100 * spread(res, name)) if unsteady(res, name) else ""


def unsteady_notes(shaky):
    """The notes of the unsteady medians `shaky` (a list of (result,
    program)), each after its program's name."""
    return ", ".join("%s %s" % (name, unsteady_note(res, name)) for res, name in shaky)


def why_unsure(shaky, figure, bound):
    """The line that says why a target judged from the unsteady medians
    `shaky` (a list of (result, program)) is neither held nor missed."""
    which = and_list("%s at %s MB %s (%.0f%%)"
                     % (name, size_label(res["size_mb"]), res["input"],
                        100 * spread(res, name)) for res, name in shaky)
    return ("The wall times of %s spread from the fastest to the slowest round"
            " over more than %.0f%% of their median, so %s cannot tell whether"
            " %s." % (which, 100 * UNSTEADY_SPREAD, figure, bound))


def target(text, held, shaky, figure, bound):
    """A target as (text, held, why): `why` is None when it is judged, the
    reason it is unsure when it rests on an unsteady median."""
    if not shaky:
        return (text, held, None)
    return ("%s; %s" % (text, unsteady_notes(shaky)), held, why_unsure(shaky, figure, bound))


def report(results, rss_floor):
    """Prints a table per size and input; returns the list of (text, held,
    why), `why` None for a target judged, the reason for one unsure."""
    log("")
    log("=" * 78)
    log("Medians of whole-process figures over the rounds; spread = fastest and")
    log("slowest round; RSS = peak resident set; x c, x a, x cp = wall time over")
    log("that of floor (c), floor (a), cp, the median of the ratios in each round.")
    for name, what in FLOORS:
        log("  %-9s %s" % (name + ":", what))
    if any(done(res["runs"][REFUSED]) for res in results):
        log("  %-9s the command on a copy of the shuffled input with a raw 0x01, which"
            " JSON forbids, in a string %.0f%% in (from %d MB up): it must exit with 1,"
            " say on one line that the text is not valid JSON, and write nothing"
            % (REFUSED + ":", 100 * REFUSE_AT, REFUSE_FROM_MB))
    log("A median is unsteady when its rounds spread over more than %.0f%% of it"
        % (100 * UNSTEADY_SPREAD))
    log("(slowest - fastest, over the median): no conclusion is drawn from it.")
    log("Peak RSS reads no lower than that of `true` run the same way before the")
    log("rounds, %.1f MiB: a child starts as a copy of this script."
        % (rss_floor / 2**20))
    targets = []
    for res in results:
        label = "%s MB %s" % (size_label(res["size_mb"]), res["input"])
        ours = done(res["runs"][COMMAND])
        if res["failures"] or not ours:
            targets.append(("%s: the command ran and derived the same file"
                            % label, False, None))
            continue
        in_bytes = res["input_bytes"]
        log("")
        log("-- %s: input %.1f MB, output %.1f MB"
            % (label, in_bytes / 1e6, res["output_bytes"] / 1e6))
        if "stolen" in res:
            log("The host ran something else for %.2f of this machine's processors"
                " on average while the rounds ran (steal): figures with threads"
                " suffer more from it than cp." % res["stolen"])
        log("%-10s %4s %8s %15s %7s %7s %8s %6s %6s %6s"
            % ("", "runs", "wall s", "spread s", "user s", "sys s",
               "peak MiB", "x c", "x a", "x cp"))
        for name in PROGRAMS + (REFUSED, PYTHON):
            runs = done(res["runs"][name])
            if not runs:
                continue
            walls = [r.wall for r in runs]
            log(("%-10s %4d %8.3f %7.3f-%7.3f %7.3f %7.3f %8.1f %6s %6s %6s %s"
                 % (name, len(runs), median(runs, "wall"), min(walls), max(walls),
                    median(runs, "user"), median(runs, "sys"),
                    max(r.rss for r in runs) / 2**20,
                    fmt(ratio(res, name, FLOOR_C)), fmt(ratio(res, name, FLOOR_A)),
                    fmt(ratio(res, name, CP)), unsteady_note(res, name))).rstrip())
        if done(res["runs"][REFUSED]):
            report_refusal(res)
        if res["size_mb"] < TARGETS_FROM_MB:
            continue  # below the sizes the targets are set for: for reference
        for other, bound in TARGET_RATIOS[res["input"]]:
            r = ratio(res, COMMAND, other)
            if r is not None:
                shaky = [(res, n) for n in (COMMAND, other) if unsteady(res, n)]
                targets.append(target(
                    "%s: <= %.1fx %s: %.2fx" % (label, bound, other, r), r <= bound,
                    shaky, "%.2fx" % r, "the command takes at most %.1fx %s" % (bound, other)))
        # Peak RSS is not a time: no spread of the rounds bears on it.
        rss = max(r.rss for r in ours)
        r = rss / in_bytes
        targets.append(("%s: peak RSS <= %.1fx input: %.2fx (%.1f MiB)"
                        % (label, TARGET_RSS_RATIO, r, rss / 2**20),
                        r <= TARGET_RSS_RATIO, None))
    return targets + growth(results)


def report_refusal(res):
    """Prints how fast the source that the reader refuses is refused."""
    wall = median(res["runs"][REFUSED], "wall")
    r = ratio(res, REFUSED, CP)
    notes = [unsteady_note(res, REFUSED)]
    if unsteady(res, CP):
        notes.append("(cp unsteady: spread %.0f%%)" % (100 * spread(res, CP)))
    log(("refused at %.0f%%: %s, %sx cp %s"
         % (100 * REFUSE_AT, seconds(wall), fmt(r), " ".join(n for n in notes if n))).rstrip())
    say("(the forbidden byte is byte %d of %d, %.1f%% in; the whole derivation"
        " takes %s here. No target: a refusal well under that shows that a"
        " failure stops every thread at once rather than after the whole file"
        " is read.)"
        % (res["refused_at"], res["input_bytes"],
           100.0 * res["refused_at"] / res["input_bytes"],
           seconds(median(res["runs"][COMMAND], "wall"))), "  ")


def growth(results):
    """The growth of the cost with the size, per input; the targets that the
    ratio to cp does not grow from LINEAR_FROM_MB up."""
    rows = [res for res in results if not res["failures"] and done(res["runs"][COMMAND])]
    if len({res["size_mb"] for res in rows}) < 2:
        return []
    log("")
    log("Growth (relative to the smallest size of each input; rel is \"-\" where")
    log("it would rest on an unsteady median):")
    log("%-10s %10s %10s %12s %8s %8s %8s"
        % ("input", "size MB", "input MB", "ms per MB", "rel", "x cp", "RSS/in"))
    out = []
    for kind in INPUTS:
        mine = sorted((res for res in rows if res["input"] == kind),
                      key=lambda res: res["size_mb"])
        if not mine:
            continue
        per_mb = lambda res: median(res["runs"][COMMAND], "wall") / (res["input_bytes"] / 1e6)
        for res in mine:
            # A relative figure is a quotient of two medians: one unsteady
            # median makes it say nothing.
            rel = (None if unsteady(res, COMMAND) or unsteady(mine[0], COMMAND)
                   else per_mb(res) / per_mb(mine[0]))
            notes = unsteady_notes([(res, n) for n in (COMMAND, CP) if unsteady(res, n)])
            log(("%-10s %10s %10.1f %12.3f %8s %8s %8.2f %s"
                 % (kind, size_label(res["size_mb"]), res["input_bytes"] / 1e6,
                    per_mb(res) * 1e3, fmt(rel, "%.2fx"),
                    fmt(ratio(res, COMMAND, CP)),
                    max(r.rss for r in done(res["runs"][COMMAND])) / res["input_bytes"],
                    notes)).rstrip())
        big = [res for res in mine if res["size_mb"] >= LINEAR_FROM_MB]
        for a, b in zip(big, big[1:]):
            ra, rb = ratio(a, COMMAND, CP), ratio(b, COMMAND, CP)
            if ra is not None and rb is not None:
                shaky = [(res, n) for res in (b, a) for n in (COMMAND, CP)
                         if unsteady(res, n)]
                out.append(target(
                    "%s: ratio to cp at %s MB at most that at %s MB: %.2fx, %.2fx"
                    % (kind, size_label(b["size_mb"]), size_label(a["size_mb"]), rb, ra),
                    rb <= ra, shaky, "%.2fx against %.2fx" % (rb, ra),
                    "the ratio to cp grows with the size"))
    return out


# --------------------------------------------------------------------------
# Picture


def plot(results, path, runs, rss_floor):
    """Draws wall time, the command's ratios and peak memory against the
    input size, with the spread of the rounds, into `path` (PNG or SVG, by
    its name); `rss_floor` is the lowest peak RSS a child shows. Returns
    False when matplotlib is missing."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.ticker import FuncFormatter, NullFormatter
    except ImportError:
        log("plot: skipped: %s has no matplotlib (Debian: apt-get install "
            "python3-matplotlib; or run this script with a Python that has it)"
            % sys.executable)
        return False
    colours = {COMMAND: "C0", FLOOR_C: "C1", CP: "C2", FLOOR_A: "C3"}
    styles = {"shuffled": ("-", "o"), "sorted": ("--", "s")}
    fig, (ax_wall, ax_ratio, ax_rss) = plt.subplots(1, 3, figsize=(17, 5.2))

    def series(kind, values):
        """(x, median, below, above) of `values(res)` (a list per round) over
        the sizes of one input."""
        pts = []
        for res in sorted((r for r in results if r["input"] == kind),
                          key=lambda r: r["size_mb"]):
            v = values(res)
            if v:
                m = statistics.median(v)
                pts.append((res["input_bytes"] / 1e6, m, m - min(v), max(v) - m))
        return [list(c) for c in zip(*pts)] if pts else None

    def draw(ax, kind, values, label, colour):
        s = series(kind, values)
        if s:
            ls, marker = styles[kind]
            ax.errorbar(s[0], s[1], yerr=[s[2], s[3]], linestyle=ls,
                        marker=marker, color=colour, capsize=3, markersize=4,
                        label="%s, %s" % (label, kind))

    for kind in INPUTS:
        for name in PROGRAMS:
            draw(ax_wall, kind, lambda res: [r.wall for r in done(res["runs"][name])],
                 name, colours[name])
            draw(ax_rss, kind, lambda res: [r.rss / 2**20 for r in done(res["runs"][name])],
                 name, colours[name])
        for other in (FLOOR_C, CP):
            draw(ax_ratio, kind, lambda res: ratios(res, COMMAND, other),
                 "command / " + other, colours[other])
    # The ticks: each input's size in MB, labelled with the size asked for.
    ticks = {res["input_bytes"] / 1e6: res["size_mb"]
             for res in results if res["input"] == results[0]["input"]}
    sizes = sorted(ticks)
    if sizes:
        ax_rss.plot(sizes, [s * 1e6 * TARGET_RSS_RATIO / 2**20 for s in sizes],
                    ":", color="grey", label="%.1fx the input (target)" % TARGET_RSS_RATIO)
    ax_rss.axhline(rss_floor / 2**20, linestyle="-.", color="grey", linewidth=0.8,
                   label="lowest it reads (`true`)")
    for kind, bounds in TARGET_RATIOS.items():
        for other, bound in bounds:
            ax_ratio.axhline(bound, linestyle=styles[kind][0], color=colours[other],
                             linewidth=0.8, alpha=0.5)
            ax_ratio.annotate("target %s: %.1fx %s" % (kind, bound, other),
                              (1.0, bound), xycoords=("axes fraction", "data"),
                              ha="right", va="bottom" if kind == "shuffled" else "top",
                              fontsize=7, color=colours[other])
    ax_wall.set(xscale="log", yscale="log", xlabel="input (MB)",
                ylabel="wall time (s)", title="Wall time")
    ax_ratio.set(xscale="log", xlabel="input (MB)", ylabel="ratio of wall times",
                 title="The command against floor (c) and cp")
    ax_ratio.set_ylim(bottom=0)
    ax_rss.set(xscale="log", yscale="log", xlabel="input (MB)",
               ylabel="peak RSS (MiB)", title="Peak memory")
    plain = FuncFormatter(lambda v, _: "%g" % v)
    for ax in (ax_wall, ax_rss):
        ax.yaxis.set_major_formatter(plain)
        ax.yaxis.set_minor_formatter(NullFormatter())
    for ax in (ax_wall, ax_ratio, ax_rss):
        if ticks:
            ax.set_xticks(list(ticks), [size_label(s) for s in ticks.values()])
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.grid(True, which="both", alpha=0.3)
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=7)
    fig.suptitle("gen_kor_addr, whole process: medians of %d rounds, bars from the "
                 "fastest to the slowest round. floor (c): map the input, write() the "
                 "output from the mapping;\nfloor (a): read the input into fresh memory, "
                 "write the output from fresh memory; cp: copy inside the kernel. "
                 "%s, %s" % (runs, platform.node(), time.strftime("%Y-%m-%d %H:%M")),
                 fontsize=9)
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def bound_meanings():
    """What each bound of the targets means, in the words of the target
    lines."""
    words = {CP: "the whole derivation costs at most %g times what copying the"
                 " file costs",
             FLOOR_C: "at most %.0f%% more than a program that only maps the"
                      " input and writes the output's size from it"}
    out = []
    for kind, bounds in TARGET_RATIOS.items():
        for other, bound in bounds:
            what = words[other] % (bound if other == CP else 100 * (bound - 1))
            if kind == "sorted" and other == FLOOR_C:
                what = "with alloc already in key order nothing is sorted: " + what
            out.append(("%s: <= %.1fx %s" % (kind, bound, other), what))
    out.append(("peak RSS <= %.1fx input" % TARGET_RSS_RATIO,
                "the mapped source counts in it, plus at most %.0f%% more"
                % (100 * (TARGET_RSS_RATIO - 1))))
    out.append(("ratio to cp at most that at the size below",
                "linear: from %d MB up, the ratio to cp does not grow with the size"
                % LINEAR_FROM_MB))
    return out


def print_targets(results, targets):
    """Prints the targets with what their bounds mean, what the machine lends
    them, and each one held, missed or unsure."""
    log("")
    log("Targets, from %d MB up (missed ones do not change the exit status unless"
        " --strict; unsure ones never do):" % TARGETS_FROM_MB)
    if targets:
        for bound, what in bound_meanings():
            say("%s: %s." % (bound, what), "  ", "    ")
    else:
        log("  None: every size asked for is below %d MB." % TARGETS_FROM_MB)
    n = processors()
    stolen = [res["stolen"] for res in results if "stolen" in res]
    say("This run may use %d processor(s). The command starts threads beside its"
        " own on more than one processor for sources of %d MiB and more, and the"
        " targets were set for a machine whose processors are free (%d or more)%s."
        " On fewer processors, or on a shared machine whose host takes time from"
        " it (the \"steal\" line of each size above%s), a [MISSED] says more about"
        " the machine than about the command."
        % (n, THREADS_FROM_BYTES >> 20, PROCESSORS_FOR_TARGETS,
           ": this run has fewer" if n < PROCESSORS_FOR_TARGETS else "",
           ": at most %.2f processors' worth here" % max(stolen) if stolen else
           ", which this system does not count"))
    for text, held, why in targets:
        log("  [%-6s] %s" % ("UNSURE" if why else "ok" if held else "MISSED", text))
        if why:
            say(why, " " * 11)


# What the rows of json_bench measure, by the pattern of their names
# (bench/json_bench.cc): a pattern, what the rows it matches do.
MICRO_ROWS = (
    (r"Read(Outer|CChain)$", "read the text into a tree from a view of it (the"
                             " reader copies it first)"),
    (r"Read(Outer|CChain)InPlace$", "read a fresh copy of it in place (copied"
                                    " with the clock stopped)"),
    (r"ReadAsDerived$", "reads the parent as the derivation does, then its"
                        " C-chain genesis"),
    (r"Write(Compact|Indented)(CChain|Outer)$",
     "write a tree held in memory, compact or indented, to an output that"
     " keeps nothing"),
    (r"WriteCompactCChainString$", "writes into a reused string, as the"
                                   " command's writes in memory do"),
    (r"WriteCChainAsQuotedText$", "writes the C-chain genesis as one JSON"
                                  " string holding its compact text, as the"
                                  " derived file carries it"),
)


def build_type(build):
    """CMAKE_BUILD_TYPE of the build tree, None when it cannot be read."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or None
    except OSError:
        pass
    return None


def explain_micro(args, exe):
    """Prints what the rows of json_bench measure and how to read the lines
    of Google Benchmark that do not come from this project."""
    try:
        names = subprocess.run([exe, "--benchmark_list_tests"], capture_output=True,
                               text=True, timeout=60).stdout.split()
    except (OSError, subprocess.SubprocessError):
        names = []
    groups = []
    unknown = []
    for name in names:
        base = name.split("/")[0]
        base = base[3:] if base.startswith("BM_") else base
        for pattern, what in MICRO_ROWS:
            if re.match(pattern, base):
                for g in groups:
                    if g[0] == what:
                        g[1].append(base)
                        break
                else:
                    groups.append((what, [base]))
                break
        else:
            unknown.append(base)
    parts = ["%s %s" % (and_list(rows), what) for what, rows in groups]
    if unknown:
        parts.append("%s are not described here (see bench/json_bench.cc)"
                     % and_list(unknown))
    kind = build_type(args.build)
    say("The rows, timed by the wall clock on the C-chain genesis (CChain) or"
        " the whole parent genesis (Outer), give the bytes per second of the"
        " text read or written: %s."
        " Google Benchmark's \"Run on (N X ... CPU s)\" counts the machine's"
        " processors, not those this run may use: %d. A line \"***WARNING***"
        " Library was built as DEBUG\" refers to how the Google Benchmark library"
        " was built (Debian builds its libbenchmark package so), not to the code"
        " measured, which %s."
        % ("; ".join(parts) if parts else "The rows could not be listed",
           processors(),
           "this tree builds as Release (CMAKE_BUILD_TYPE of %s)" % args.build
           if kind == "Release" else
           "this tree builds as %s, not Release: its figures are not those of a"
           " release build" % (kind or "an unknown build type")))


def run_micro(args, sizes):
    exe = os.path.join(args.build, "bench", "json_bench")
    if not os.path.exists(exe):
        log("")
        log("microbenchmarks: %s is not built; skipped (they need Google "
            "Benchmark: apt-get install libbenchmark-dev, or brew install "
            "google-benchmark; then make bench-build)" % exe)
        return None
    size = 100 if 100 in sizes else min(sizes)
    env = dict(os.environ,
               KOR_BENCH_GENESIS=Paths(args.build, size, args.inputs[0]).src)
    # benchmark 1.7 takes seconds as a plain number; later ones also "0.5s".
    cmd = [exe, "--benchmark_min_time=%g" % args.micro_min_time]
    log("")
    log("Microbenchmarks on the %s MB input: %s" % (size_label(size), " ".join(cmd)))
    explain_micro(args, exe)
    rc = subprocess.call(cmd, env=env)
    if rc != 0:
        log("error: json_bench exited with %d" % rc)
    return rc


def parse_sizes(text):
    sizes = []
    for part in text.split(","):
        if part.strip():
            v = float(part)
            if v <= 0:
                raise argparse.ArgumentTypeError("sizes must be positive")
            sizes.append(int(v) if v == int(v) else v)
    if not sizes:
        raise argparse.ArgumentTypeError("no sizes")
    return sorted(sizes)


def parse_inputs(text):
    kinds = [k.strip() for k in text.split(",") if k.strip()]
    for k in kinds:
        if k not in INPUTS:
            raise argparse.ArgumentTypeError(
                "unknown input %r (the inputs: %s)" % (k, ", ".join(INPUTS)))
    if not kinds:
        raise argparse.ArgumentTypeError("no inputs")
    return [k for k in INPUTS if k in kinds]


def main():
    p = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.splitlines()[1:]))
    p.add_argument("--build", default="build-bench",
                   help="the CMake build tree (default: build-bench)")
    p.add_argument("--sizes", type=parse_sizes, default=[100, 1000],
                   help="input sizes in MB, comma-separated (default: 100,1000)")
    p.add_argument("--inputs", type=parse_inputs, default=list(INPUTS),
                   help="the inputs, comma-separated (default: %s)" % ",".join(INPUTS))
    p.add_argument("--plot", metavar="PATH",
                   help="draw the figures into PATH (.png or .svg; needs matplotlib)")
    p.add_argument("--runs", type=int, default=5,
                   help="timed rounds of the command and its yardsticks (default: 5)")
    p.add_argument("--python-runs", type=int, default=2,
                   help="rounds of Python json (default: 2)")
    p.add_argument("--python-large", action="store_true",
                   help="run Python json also above %g MB" % PYTHON_LARGE_MB)
    p.add_argument("--no-python", action="store_true", help="skip Python json")
    p.add_argument("--timeout", type=float, default=3600.0,
                   help="seconds after which a run is killed (default: 3600)")
    p.add_argument("--json", metavar="OUT", help="save the results as JSON")
    p.add_argument("--no-micro", action="store_true",
                   help="skip the JSON microbenchmarks")
    p.add_argument("--micro-min-time", type=float, default=0.5,
                   help="--benchmark_min_time of json_bench (default: 0.5)")
    p.add_argument("--no-sync", action="store_true", help="no sync(2) between runs")
    p.add_argument("--keep-output", action="store_true",
                   help="keep the derived file after the runs")
    p.add_argument("--strict", action="store_true",
                   help="exit 1 when a target is missed")
    p.add_argument("--generate-only", action="store_true",
                   help="only generate the inputs that are missing")
    args = p.parse_args()
    if args.runs < 1:
        p.error("--runs must be at least 1")

    command = os.path.abspath(os.path.join(args.build, "gen_kor_addr"))
    floor = os.path.abspath(os.path.join(args.build, "bench", "floor"))
    for exe in (command, floor):
        if not args.generate_only and not os.access(exe, os.X_OK):
            log("error: %s is not built: run `make bench-build` first" % exe)
            return 2
    if shutil.which("cp") is None:
        log("error: no cp on PATH")
        return 2

    if args.plot and os.path.splitext(args.plot)[1].lower() not in (".png", ".svg"):
        p.error("--plot: the name must end in .png or .svg")

    log("gen_kor_addr benchmark: %s; sizes %s MB; inputs %s; %s"
        % (command, ", ".join(size_label(s) for s in args.sizes),
           ", ".join(args.inputs), time.strftime("%Y-%m-%d %H:%M:%S")))
    estimate_needs(args)
    refusals = {}
    for size in args.sizes:
        for kind in args.inputs:
            if not generate(Paths(args.build, size, kind).src, size, kind):
                return 2
        if refusal_timed(args, size):
            refusals[size] = make_refused(args.build, size)
            if refusals[size] is None:
                return 2
    if args.generate_only:
        return 0

    rss_floor = run_child(["true"], dict(os.environ), 60, None).rss
    results = [bench_size(args, command, floor, size, kind,
                          refusals.get(size) if kind == "shuffled" else None)
               for size in args.sizes for kind in args.inputs]
    log("")
    compare_inputs(args.build, results)
    for res in results:
        bench_python(args, res)
    targets = report(results, rss_floor)
    print_targets(results, targets)

    micro_rc = None if args.no_micro else run_micro(args, args.sizes)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({
                "command": command, "platform": sys.platform,
                "time": time.strftime("%Y-%m-%dT%H:%M:%S"), "runs": args.runs,
                "processors": processors(),
                "targets": [{"target": t, "held": h, "unsure": w is not None, "why": w}
                            for t, h, w in targets],
                "sizes": [{"size_mb": r["size_mb"], "input": r["input"],
                           "input_bytes": r["input_bytes"],
                           "output_bytes": r.get("output_bytes"), "failures": r["failures"],
                           "refusal_failures": r["refusal_failures"],
                           "refused_at": r.get("refused_at"),
                           "runs": {k: [vars(x) | {"stderr": None} if x else None
                                        for x in v]
                                    for k, v in r["runs"].items()}} for r in results],
                "micro_exit": micro_rc,
            }, f, indent=2)
        log("results saved to %s" % args.json)
    plotted = args.plot and plot(results, args.plot, args.runs, rss_floor)

    failures = [f for res in results for f in res["failures"] + res["refusal_failures"]]
    if failures:
        log("%d failure(s), each shown above as an error" % len(failures))
    if plotted:
        log("")
        log("plot: %s" % os.path.abspath(args.plot))
    if failures:
        return 1
    # An unsure target is neither held nor missed: --strict lets it pass.
    return 1 if args.strict and any(not h and w is None for _, h, w in targets) else 0


if __name__ == "__main__":
    sys.exit(main())
