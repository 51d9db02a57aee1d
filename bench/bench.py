#!/usr/bin/env python3
"""Whole-process benchmark of gen_kor_addr against cp and its memory floor.

For each size S (MB) in --sizes, a synthetic parent genesis is generated once
by bench/make_genesis.py (seed 3) under BUILD/bench/home-S. Then, after one
untimed run of each that warms the page cache, each round runs in turn:

  - the command, BUILD/gen_kor_addr, with HOME pointed there;
  - cp: `cp` of the input to a scratch file beside it (GNU cp on Linux copies
    inside the kernel, with copy_file_range);
  - the memory floor: BUILD/bench/floor, which reads the input into fresh
    memory and writes as many bytes as the command writes, from fresh memory:
    what a program that holds its input and output in memory cannot avoid;
  - Python's json (json.loads, json.dumps with sort_keys and indent=2), in
    fewer rounds, after the others, and only up to 200 MB unless asked.

Every run is a child process whose own resource use comes from os.wait4.
The command and its yardsticks alternate so that drift of the machine's speed
hits them alike; ratios are taken within one run of this script.

It prints, per size: median wall, user and system time, peak RSS, and the
ratios to the memory floor and to cp; then the targets:

  - wall time at most 1.2x the memory floor and at most 4x cp, from 100 MB up;
  - peak RSS at most 1.3x the input, from 100 MB up (smaller inputs are
    shown for reference: the process's own few MiB weigh on them);
  - linear: the ratio to cp at the largest size up to 1 GB within 1.15x of
    that at 100 MB, and the time per MB at 10 GB and more within 1.15x of
    that at 1 GB;

and last the JSON microbenchmarks (BUILD/bench/json_bench, when built).

  python3 bench/bench.py --build build-bench --sizes 100,1000
  python3 bench/bench.py --build build-bench --sizes 10000 --runs 3

Exit status: 0 when every run succeeded (and, with --strict, every target
held), 1 when a run failed or a target was missed under --strict, 2 when
something needed is missing.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MAKE_GENESIS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "make_genesis.py")
MAINNET = os.path.join("work", "mav", "mainnet")
INPUT_NAME = "genesis_mainnet.json"
OUTPUT_NAME = "kor_genesis_valid.json"
SCRATCH_NAME = "bench_scratch.json"

TARGET_FLOOR_RATIO = 1.2   # wall / memory floor
TARGET_CP_RATIO = 4.0      # wall / cp
TARGET_RSS_RATIO = 1.3     # peak RSS / input size
TARGET_LINEAR = 1.15       # growth of the ratio to cp, of time per MB
TARGETS_FROM_MB = 100      # the targets are for 100 MB and up
PYTHON_LARGE_MB = 200.0    # Python json skipped above this size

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


def size_label(size):
    return "%g" % size


def maxrss_bytes(ru):
    # ru_maxrss is in kilobytes on Linux, in bytes on macOS.
    return ru.ru_maxrss if sys.platform == "darwin" else ru.ru_maxrss * 1024


class Paths:
    def __init__(self, build, size):
        self.home = os.path.abspath(
            os.path.join(build, "bench", "home-" + size_label(size)))
        self.mainnet = os.path.join(self.home, MAINNET)
        self.src = os.path.join(self.mainnet, INPUT_NAME)
        self.dst = os.path.join(self.mainnet, OUTPUT_NAME)
        self.scratch = os.path.join(self.mainnet, SCRATCH_NAME)


# --------------------------------------------------------------------------
# Inputs


def generate(path, size):
    """Writes the input of `size` MB at `path` unless it is there already."""
    if os.path.exists(path):
        log("input %s MB: %s (%.1f MB, already there)"
            % (size_label(size), path, os.path.getsize(path) / 1e6))
        return True
    os.makedirs(os.path.dirname(path), exist_ok=True)
    partial = path + ".partial"
    log("input %s MB: generating %s (seed 3)..." % (size_label(size), path))
    t0 = time.perf_counter()
    rc = subprocess.call([sys.executable, MAKE_GENESIS, partial,
                          "--size-mb", "%g" % size, "--seed", "3"],
                         stdout=subprocess.DEVNULL)
    if rc != 0:
        log("error: make_genesis.py exited with %d" % rc)
        return False
    os.replace(partial, path)
    log("  done in %.1f s: %.1f MB" % (time.perf_counter() - t0,
                                       os.path.getsize(path) / 1e6))
    return True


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
    remove(out_path)
    settle(args)
    r = run_child(cmd, env, args.timeout, paths.mainnet)
    if r.code != 0 or not os.path.exists(out_path):
        msg = "%s run failed (exit %d)%s" % (
            name, r.code, ": " + r.stderr if r.stderr else "")
        log("error: " + msg)
        result["failures"].append(msg)
    else:
        result["runs"][name].append(r)
    log("   %-12s %8.3f s  %8.1f MiB" % (name, r.wall, r.rss / 2**20))


def bench_size(args, command, floor, size):
    """Times the command, the memory floor and cp on one size."""
    paths = Paths(args.build, size)
    env = dict(os.environ, HOME=paths.home)
    result = {"size_mb": size, "input_bytes": os.path.getsize(paths.src),
              "runs": {"command": [], "memory floor": [], "cp": [], "python": []},
              "failures": []}
    log("")
    log("== %s MB (%.1f MB input): %d rounds"
        % (size_label(size), result["input_bytes"] / 1e6, args.runs))
    remove(paths.dst)
    warm = run_child([command], env, args.timeout, paths.mainnet)
    if warm.code != 0 or not os.path.exists(paths.dst):
        msg = "warm-up run failed (exit %d)%s" % (
            warm.code, ": " + warm.stderr if warm.stderr else "")
        log("error: " + msg)
        result["failures"].append(msg)
        return result
    out_bytes = os.path.getsize(paths.dst)
    result["output_bytes"] = out_bytes
    floor_cmd = [floor, paths.src, str(out_bytes), paths.scratch]
    cp_cmd = ["cp", paths.src, paths.scratch]
    for cmd in (floor_cmd, cp_cmd):
        run_child(cmd, env, args.timeout, paths.mainnet)
    try:
        for i in range(args.runs):
            log("  round %d/%d" % (i + 1, args.runs))
            timed(args, result, "command", [command], env, paths, paths.dst)
            timed(args, result, "memory floor", floor_cmd, env, paths, paths.scratch)
            timed(args, result, "cp", cp_cmd, env, paths, paths.scratch)
    finally:
        remove(paths.scratch)
        if not args.keep_output:
            remove(paths.dst)
        settle(args)
    return result


def bench_python(args, result):
    """Times Python's json on the size of `result`, after every other run:
    the memory it leaves fragmented slows the page faults of what follows."""
    size = result["size_mb"]
    if args.no_python or result["failures"] or (
            size > PYTHON_LARGE_MB and not args.python_large):
        return
    paths = Paths(args.build, size)
    cmd = [sys.executable, "-c", PY_YARDSTICK, paths.src, paths.scratch]
    log("")
    log("== %s MB: Python json, %d run(s)" % (size_label(size), args.python_runs))
    try:
        for _ in range(args.python_runs):
            timed(args, result, "python", cmd, dict(os.environ), paths,
                  paths.scratch)
    finally:
        remove(paths.scratch)
        settle(args)


# --------------------------------------------------------------------------
# Report


def median(runs, field):
    return statistics.median(getattr(r, field) for r in runs) if runs else None


def report(results):
    """Prints a table per size; returns the list of (text, held)."""
    log("")
    log("=" * 78)
    log("Medians of whole-process figures; RSS = peak resident set;")
    log("memory floor = read the input into fresh memory, write the output from")
    log("fresh memory; x mem = wall / memory floor; x cp = wall / cp.")
    targets = []
    rows = []
    for res in results:
        if res["failures"] or not res["runs"]["command"]:
            targets.append(("%s MB: the command ran" % size_label(res["size_mb"]), False))
            continue
        in_bytes = res["input_bytes"]
        walls = {name: median(runs, "wall") for name, runs in res["runs"].items()}
        ours = res["runs"]["command"]
        rss = max(r.rss for r in ours)
        log("")
        log("-- %s MB: input %.1f MB, output %.1f MB"
            % (size_label(res["size_mb"]), in_bytes / 1e6, res["output_bytes"] / 1e6))
        log("%-12s %5s %9s %8s %8s %10s %8s %8s"
            % ("", "runs", "wall s", "user s", "sys s", "peak MiB", "x mem", "x cp"))
        for name in ("command", "memory floor", "cp", "python"):
            runs = res["runs"][name]
            if not runs:
                continue
            x_mem = (walls[name] / walls["memory floor"] if walls["memory floor"]
                     else float("nan"))
            x_cp = walls[name] / walls["cp"] if walls["cp"] else float("nan")
            log("%-12s %5d %9.3f %8.3f %8.3f %10.1f %8.2f %8.2f"
                % (name, len(runs), walls[name], median(runs, "user"),
                   median(runs, "sys"), max(r.rss for r in runs) / 2**20, x_mem, x_cp))
        rows.append((res["size_mb"], in_bytes / 1e6, walls["command"],
                     walls["command"] / walls["cp"] if walls["cp"] else None, rss / in_bytes))
        label = size_label(res["size_mb"])
        if res["size_mb"] < TARGETS_FROM_MB:
            continue  # below the sizes the targets are set for: for reference
        if walls["memory floor"]:
            r = walls["command"] / walls["memory floor"]
            targets.append(("%s MB: <= %.1fx memory floor: %.2fx" % (label, TARGET_FLOOR_RATIO, r),
                            r <= TARGET_FLOOR_RATIO))
        if walls["cp"]:
            r = walls["command"] / walls["cp"]
            targets.append(("%s MB: <= %.1fx cp: %.2fx" % (label, TARGET_CP_RATIO, r),
                            r <= TARGET_CP_RATIO))
        r = rss / in_bytes
        targets.append(("%s MB: peak RSS <= %.1fx input: %.2fx (%.1f MiB)"
                        % (label, TARGET_RSS_RATIO, r, rss / 2**20), r <= TARGET_RSS_RATIO))
    return targets + linearity(rows), rows


def linearity(rows):
    """The growth of the cost from 100 MB to 1 GB and from 1 GB up."""
    if len(rows) < 2:
        return []
    log("")
    log("Growth (relative to the smallest size):")
    log("%10s %10s %12s %8s %10s %8s" % ("size MB", "input MB", "ms per MB", "rel", "x cp", "RSS/in"))
    base = rows[0]
    for size, mb, wall, x_cp, rss in rows:
        log("%10s %10.1f %12.3f %7.2fx %10s %8.2f"
            % (size_label(size), mb, wall * 1e3 / mb, (wall / mb) / (base[2] / base[1]),
               "%.2f" % x_cp if x_cp else "-", rss))
    out = []
    by_size = {size: (mb, wall, x_cp) for size, mb, wall, x_cp, _ in rows}
    small = [s for s in by_size if 100 <= s < 1000] or [min(by_size)]
    upto_gb = [s for s in by_size if s <= 1000]
    if small and upto_gb and max(upto_gb) > min(small):
        a, b = min(small), max(upto_gb)
        if by_size[a][2] and by_size[b][2]:
            g = by_size[b][2] / by_size[a][2]
            out.append(("ratio to cp at %s MB within %.2fx of that at %s MB: %.2fx"
                        % (size_label(b), TARGET_LINEAR, size_label(a), g), g <= TARGET_LINEAR))
    big = sorted(s for s in by_size if s >= 1000)
    for a, b in zip(big, big[1:]):
        g = (by_size[b][1] / by_size[b][0]) / (by_size[a][1] / by_size[a][0])
        out.append(("time per MB at %s MB within %.2fx of that at %s MB: %.2fx"
                    % (size_label(b), TARGET_LINEAR, size_label(a), g), g <= TARGET_LINEAR))
    return out


def run_micro(args, sizes):
    exe = os.path.join(args.build, "bench", "json_bench")
    if not os.path.exists(exe):
        log("")
        log("microbenchmarks: %s is not built; skipped (they need Google "
            "Benchmark: apt-get install libbenchmark-dev, or brew install "
            "google-benchmark; then make bench-build)" % exe)
        return None
    size = 100 if 100 in sizes else min(sizes)
    env = dict(os.environ, KOR_BENCH_GENESIS=Paths(args.build, size).src)
    # benchmark 1.7 takes seconds as a plain number; later ones also "0.5s".
    cmd = [exe, "--benchmark_min_time=%g" % args.micro_min_time]
    log("")
    log("Microbenchmarks on the %s MB input: %s" % (size_label(size), " ".join(cmd)))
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


def main():
    p = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.splitlines()[1:]))
    p.add_argument("--build", default="build-bench",
                   help="the CMake build tree (default: build-bench)")
    p.add_argument("--sizes", type=parse_sizes, default=[100, 1000],
                   help="input sizes in MB, comma-separated (default: 100,1000)")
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

    log("gen_kor_addr benchmark: %s; sizes %s MB; %s"
        % (command, ", ".join(size_label(s) for s in args.sizes),
           time.strftime("%Y-%m-%d %H:%M:%S")))
    for size in args.sizes:
        if not generate(Paths(args.build, size).src, size):
            return 2
    if args.generate_only:
        return 0

    results = [bench_size(args, command, floor, size) for size in args.sizes]
    for res in results:
        bench_python(args, res)
    targets, rows = report(results)
    log("")
    log("Targets:")
    for text, held in targets:
        log("  [%-6s] %s" % ("ok" if held else "MISSED", text))

    micro_rc = None if args.no_micro else run_micro(args, args.sizes)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({
                "command": command, "platform": sys.platform,
                "time": time.strftime("%Y-%m-%dT%H:%M:%S"), "runs": args.runs,
                "targets": [{"target": t, "held": h} for t, h in targets],
                "sizes": [{"size_mb": r["size_mb"], "input_bytes": r["input_bytes"],
                           "output_bytes": r.get("output_bytes"), "failures": r["failures"],
                           "runs": {k: [vars(x) | {"stderr": None} for x in v]
                                    for k, v in r["runs"].items()}} for r in results],
                "micro_exit": micro_rc,
            }, f, indent=2)
        log("results saved to %s" % args.json)

    failures = [f for res in results for f in res["failures"]]
    if failures:
        log("%d run(s) failed" % len(failures))
        return 1
    if args.strict and any(not h for _, h in targets):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
