#!/usr/bin/env python3
"""Whole-process benchmark of gen_kor_addr against two yardsticks.

For each size S (MB) in --sizes, a synthetic parent genesis is generated once
(by bench/make_genesis.py, seed 3) under a scratch home directory:

  S = 100:  BUILD/bench/home/work/mav/mainnet/genesis_mainnet.json
  other S:  BUILD/bench/home-S/work/mav/mainnet/genesis_mainnet.json

Then, with the page cache warmed by one untimed run, each round runs
  - the command BUILD/gen_kor_addr with HOME pointed at that directory,
  - the copy floor: `cp` of the input to a scratch file beside it (GNU cp
    on Linux copies inside the kernel, with copy_file_range),
  - a second floor through user space: `dd bs=1048576` (read and write),
  - Python's json module: read, json.loads, json.dumps(sort_keys=True,
    indent=2), write (fewer rounds; skipped above 200 MB unless
    --python-large),
each as a child process whose own resource usage comes from os.wait4. The
rounds interleave the command and the floors so that drift of the machine's
speed hits them alike; the Python runs come after them, since the memory they
leave fragmented slows the page faults of the next process by up to 3x in
system time. A table per size gives median wall times, MB/s of input, peak
RSS, and ratios; then the targets, the linearity across sizes, and the
JSON microbenchmarks (BUILD/bench/json_bench) unless --no-micro.

  python3 bench/bench.py --build build --sizes 100
  python3 bench/bench.py --build build --sizes 10,100,1000 --json out.json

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

TARGET_MBPS = 250.0        # on the 100 MB input
TARGET_COPY_RATIO = 2.5    # wall time / copy floor
TARGET_RSS_RATIO = 2.0     # peak RSS / input size
PYTHON_LARGE_MB = 200.0    # Python yardstick skipped above this size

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
    return ("%g" % size).replace("/", "_")


def home_for(build, size):
    if size == 100:
        return os.path.join(build, "bench", "home")
    return os.path.join(build, "bench", "home-" + size_label(size))


def maxrss_bytes(ru):
    # ru_maxrss is in kilobytes on Linux, in bytes on macOS.
    if sys.platform == "darwin":
        return ru.ru_maxrss
    return ru.ru_maxrss * 1024


# --------------------------------------------------------------------------
# Generation


def generate(path, size):
    """Writes the input of `size` MB at `path` unless it is there already."""
    if os.path.exists(path):
        log("input %s MB: %s (%.1f MB, already there)"
            % (size_label(size), path, os.path.getsize(path) / 1e6))
        return True
    os.makedirs(os.path.dirname(path), exist_ok=True)
    partial = path + ".partial"
    if os.path.exists(partial):
        os.remove(partial)
    log("input %s MB: generating %s (seed 3)..." % (size_label(size), path))
    cmd = [sys.executable, MAKE_GENESIS, partial, "--size-mb", "%g" % size,
           "--seed", "3"]
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd)
    expected = size * 1e6
    last = t0
    while True:
        try:
            rc = proc.wait(timeout=1.0)
            break
        except subprocess.TimeoutExpired:
            pass
        now = time.perf_counter()
        if now - last >= 10.0:
            last = now
            written = os.path.getsize(partial) if os.path.exists(partial) else 0
            phase = "writing, %.0f of about %.0f MB (%.0f%%)" % (
                written / 1e6, expected / 1e6,
                min(100.0, 100.0 * written / expected))
            log("  ... %4.0f s: %s" % (now - t0, phase))
    if rc != 0:
        log("error: %s exited with %d" % (" ".join(cmd), rc))
        if os.path.exists(partial):
            os.remove(partial)
        return False
    os.replace(partial, path)
    log("  done in %.1f s: %.1f MB" % (time.perf_counter() - t0,
                                       os.path.getsize(path) / 1e6))
    return True


# --------------------------------------------------------------------------
# Timed runs


class Run:
    def __init__(self, wall, rss, user, sys_, minflt, code, stderr):
        self.wall = wall
        self.rss = rss
        self.user = user
        self.sys = sys_
        self.minflt = minflt
        self.code = code
        self.stderr = stderr


def run_child(cmd, env, timeout, out_dir):
    """Runs `cmd`, returns a Run with that child's own resource usage."""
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
        so.seek(0)
        out = so.read().decode("utf-8", "replace")
    return Run(wall, maxrss_bytes(ru), ru.ru_utime, ru.ru_stime, ru.ru_minflt,
               code, (err + out).strip())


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
    # Dirty pages of the previous run's output are written back here, not
    # during the next timed run.
    if not args.no_sync and hasattr(os, "sync"):
        os.sync()


class Paths:
    def __init__(self, build, size):
        self.home = home_for(build, size)
        self.mainnet = os.path.join(self.home, MAINNET)
        self.src = os.path.join(self.mainnet, INPUT_NAME)
        self.dst = os.path.join(self.mainnet, OUTPUT_NAME)
        self.scratch = os.path.join(self.mainnet, SCRATCH_NAME)


def python_runs(args, size):
    if args.no_python or (size > PYTHON_LARGE_MB and not args.python_large):
        return 0
    if args.yardstick_runs is not None:
        return args.yardstick_runs
    return 3 if size <= PYTHON_LARGE_MB else 1


def timed(args, result, name, cmd, env, paths, out_path):
    remove(out_path)
    settle(args)
    r = run_child(cmd, env, args.timeout, paths.mainnet)
    if r.code != 0 or not os.path.exists(out_path):
        msg = "%s run failed (exit %d)%s" % (
            name, r.code, ": " + r.stderr if r.stderr else "")
        if r.code == 0:
            msg = "%s run wrote no %s" % (name, out_path)
        log("error: " + msg)
        result["failures"].append(msg)
    else:
        result[name].append(r)
    log("   %-13s %8.3f s  %8.1f MiB" % (name, r.wall, r.rss / 2**20))


def bench_size(args, command, size):
    """Times the command and the copy floors on one size."""
    paths = Paths(args.build, size)
    in_bytes = os.path.getsize(paths.src)
    env = dict(os.environ)
    env["HOME"] = os.path.abspath(paths.home)
    result = {"size_mb": size, "input": paths.src, "input_bytes": in_bytes,
              "gen_kor_addr": [], "cp": [], "dd": [], "python": [],
              "failures": []}

    log("")
    log("== %s MB (%.1f MB input): %d rounds"
        % (size_label(size), in_bytes / 1e6, args.runs))
    remove(paths.dst)
    warm = run_child([command], env, args.timeout, paths.mainnet)
    if warm.code != 0 or not os.path.exists(paths.dst):
        msg = "warm-up run of %s failed (exit %d)%s" % (
            command, warm.code, ": " + warm.stderr if warm.stderr else "")
        log("error: " + msg)
        result["failures"].append(msg)
        return result
    result["output_bytes"] = os.path.getsize(paths.dst)
    if warm.stderr:
        log("   command says: "
            + warm.stderr.replace("\n", "\n                 "))

    cp_cmd = ["cp", paths.src, paths.scratch]
    dd_cmd = ["dd", "if=" + paths.src, "of=" + paths.scratch, "bs=1048576"]
    try:
        for i in range(args.runs):
            log("  round %d/%d" % (i + 1, args.runs))
            timed(args, result, "gen_kor_addr", [command], env, paths,
                  paths.dst)
            timed(args, result, "cp", cp_cmd, env, paths, paths.scratch)
            timed(args, result, "dd", dd_cmd, env, paths, paths.scratch)
    finally:
        remove(paths.scratch)
        if not args.keep_output:
            remove(paths.dst)
        settle(args)
    return result


def bench_python(args, result):
    """Times the Python yardstick on the size of `result`. It runs after
    every other run: the memory it leaves fragmented slows the page faults
    (huge page compaction) of whatever process comes next."""
    size = result["size_mb"]
    n = python_runs(args, size)
    if n == 0 or result["failures"]:
        return
    paths = Paths(args.build, size)
    py_cmd = [sys.executable, "-c", PY_YARDSTICK, paths.src, paths.scratch]
    log("")
    log("== %s MB: Python json, %d run(s)" % (size_label(size), n))
    try:
        for i in range(n):
            timed(args, result, "python", py_cmd, dict(os.environ), paths,
                  paths.scratch)
    finally:
        remove(paths.scratch)
        settle(args)


# --------------------------------------------------------------------------
# Report


def summary(runs):
    if not runs:
        return None
    walls = [r.wall for r in runs]
    rss = [r.rss for r in runs]
    return {
        "runs": len(runs),
        "wall_median_s": statistics.median(walls),
        "wall_min_s": min(walls),
        "wall_max_s": max(walls),
        "user_median_s": statistics.median(r.user for r in runs),
        "sys_median_s": statistics.median(r.sys for r in runs),
        "minflt_median": statistics.median(r.minflt for r in runs),
        "rss_median_bytes": statistics.median(rss),
        "rss_max_bytes": max(rss),
    }


def print_table(res):
    in_bytes = res["input_bytes"]
    rows = [("gen_kor_addr", summary(res["gen_kor_addr"])),
            ("cp (floor)", summary(res["cp"])),
            ("dd (r/w)", summary(res["dd"])),
            ("python json", summary(res["python"]))]
    ours = rows[0][1]
    log("")
    log("-- %s MB: input %.1f MB, output %.1f MB" % (
        size_label(res["size_mb"]), in_bytes / 1e6,
        res.get("output_bytes", 0) / 1e6))
    head = ("%-13s %4s %9s %9s %9s %7s %7s %7s %10s %10s %7s %8s"
            % ("", "runs", "median s", "min s", "MB/s", "user s", "sys s",
               "faults", "RSS med", "RSS max", "RSS/in", "ours/it"))
    log(head)
    log("-" * len(head))
    for name, s in rows:
        if s is None:
            log("%-13s %4s" % (name, "-"))
            continue
        mbps = in_bytes / 1e6 / s["wall_median_s"]
        ratio = ""
        if ours is not None and name != "gen_kor_addr":
            ratio = "%.2fx" % (ours["wall_median_s"] / s["wall_median_s"])
        log("%-13s %4d %9.3f %9.3f %9.1f %7.3f %7.3f %6.0fk %6.1f MiB "
            "%6.1f MiB %7.2f %8s"
            % (name, s["runs"], s["wall_median_s"], s["wall_min_s"], mbps,
               s["user_median_s"], s["sys_median_s"],
               s["minflt_median"] / 1e3,
               s["rss_median_bytes"] / 2**20, s["rss_max_bytes"] / 2**20,
               s["rss_max_bytes"] / in_bytes, ratio))
    return {"gen_kor_addr": ours, "cp": rows[1][1], "dd": rows[2][1],
            "python": rows[3][1]}


def check_targets(res, sums, floor):
    """Returns a list of (text, held) for one size; held is None when the
    figure cannot be measured."""
    ours, cp, dd = sums["gen_kor_addr"], sums["cp"], sums["dd"]
    if ours is None:
        return [("%s MB: the command ran" % size_label(res["size_mb"]), False)]
    in_bytes = res["input_bytes"]
    label = size_label(res["size_mb"])
    out = []
    mbps = in_bytes / 1e6 / ours["wall_median_s"]
    if res["size_mb"] == 100:
        out.append(("%s MB: >= %.0f MB/s of input: %.1f MB/s"
                    % (label, TARGET_MBPS, mbps), mbps >= TARGET_MBPS))
    if cp is not None:
        r = ours["wall_median_s"] / cp["wall_median_s"]
        out.append(("%s MB: <= %.1fx the copy floor: %.2fx"
                    % (label, TARGET_COPY_RATIO, r), r <= TARGET_COPY_RATIO))
    if dd is not None:
        r = ours["wall_median_s"] / dd["wall_median_s"]
        out.append(("%s MB: (for reference) %.2fx the read/write floor of dd"
                    % (label, r), None))
    r = ours["rss_max_bytes"] / in_bytes
    text = ("%s MB: peak RSS <= %.1fx input: %.2fx (%.1f MiB max)"
            % (label, TARGET_RSS_RATIO, r, ours["rss_max_bytes"] / 2**20))
    if ours["rss_max_bytes"] <= floor + 2**20:
        out.append((text + ": at the inherited floor, not measured", None))
    else:
        out.append((text, r <= TARGET_RSS_RATIO))
    return out


def print_linearity(all_results):
    rows = []
    for res, sums in all_results:
        ours = sums["gen_kor_addr"]
        if ours is not None:
            mb = res["input_bytes"] / 1e6
            rows.append((res["size_mb"], mb,
                         ours["wall_median_s"] * 1e3 / mb,
                         ours["rss_max_bytes"] / 2**20 / mb))
    if len(rows) < 2:
        return []
    base = rows[0]
    log("")
    log("Linearity (relative to %s MB):" % size_label(base[0]))
    log("%10s %10s %12s %8s %12s %8s" % ("size", "input MB", "ms per MB",
                                         "rel", "MiB RSS/MB", "rel"))
    out = []
    for size, mb, tpm, rpm in rows:
        log("%10s %10.1f %12.3f %7.2fx %12.3f %7.2fx"
            % (size_label(size), mb, tpm, tpm / base[2], rpm, rpm / base[3]))
        out.append({"size_mb": size, "ms_per_mb": tpm,
                    "rss_mib_per_mb": rpm})
    return out


def run_micro(args, sizes):
    exe = os.path.join(args.build, "bench", "json_bench")
    if not os.path.exists(exe):
        log("")
        log("microbenchmarks: %s is not built; skipped (it needs Google "
            "Benchmark: apt-get install libbenchmark-dev, or brew install "
            "google-benchmark; then make bench-build)" % exe)
        return None
    size = 100 if 100 in sizes else sizes[0]
    src = os.path.join(home_for(args.build, size), MAINNET, INPUT_NAME)
    env = dict(os.environ)
    env["KOR_BENCH_GENESIS"] = os.path.abspath(src)
    # benchmark 1.7 takes seconds as a plain number; 1.8 and later also
    # accept it (and "0.5s").
    cmd = [exe, "--benchmark_min_time=%g" % args.micro_min_time]
    log("")
    log("Microbenchmarks on the %s MB input: %s" % (size_label(size),
                                                    " ".join(cmd)))
    sys.stdout.flush()
    rc = subprocess.call(cmd, env=env)
    if rc != 0:
        log("error: json_bench exited with %d" % rc)
    return rc


def parse_sizes(text):
    sizes = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        v = float(part)
        if v <= 0:
            raise argparse.ArgumentTypeError("sizes must be positive")
        sizes.append(int(v) if v == int(v) else v)
    if not sizes:
        raise argparse.ArgumentTypeError("no sizes")
    return sizes


def main():
    p = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.splitlines()[1:]))
    p.add_argument("--build", default="build",
                   help="the CMake build directory (default: build)")
    p.add_argument("--sizes", type=parse_sizes, default=[100],
                   help="input sizes in MB, comma-separated (default: 100)")
    p.add_argument("--runs", type=int, default=5,
                   help="timed rounds of the command and cp (default: 5)")
    p.add_argument("--yardstick-runs", type=int, default=None,
                   help="rounds with Python json (default: 3; 1 above "
                        "%g MB)" % PYTHON_LARGE_MB)
    p.add_argument("--python-large", action="store_true",
                   help="run Python json also above %g MB (minutes, GBs)"
                        % PYTHON_LARGE_MB)
    p.add_argument("--no-python", action="store_true",
                   help="skip the Python yardstick")
    p.add_argument("--timeout", type=float, default=1800.0,
                   help="seconds after which a run is killed (default: 1800)")
    p.add_argument("--json", metavar="OUT", help="save the results as JSON")
    p.add_argument("--no-micro", action="store_true",
                   help="skip the JSON microbenchmarks")
    p.add_argument("--micro-min-time", type=float, default=0.5,
                   help="--benchmark_min_time of json_bench (default: 0.5)")
    p.add_argument("--no-sync", action="store_true",
                   help="no sync(2) between runs")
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
    if not args.generate_only and not os.access(command, os.X_OK):
        log("error: %s is not built: run `make bench-build` first" % command)
        return 2
    for tool in ("cp", "dd"):
        if shutil.which(tool) is None:
            log("error: no %s on PATH for the copy floor" % tool)
            return 2

    log("gen_kor_addr benchmark: %s; sizes %s MB; %s"
        % (command, ", ".join(size_label(s) for s in args.sizes),
           time.strftime("%Y-%m-%d %H:%M:%S")))
    for size in args.sizes:
        src = os.path.join(home_for(args.build, size), MAINNET, INPUT_NAME)
        if not generate(src, size):
            return 2
    if args.generate_only:
        return 0

    # On Linux a child's peak RSS starts at the peak of the process it was
    # exec'ed from, this script: measured on `true`, it is the floor below
    # which peak RSS figures mean nothing.
    floor = max(run_child(["true"], dict(os.environ), 60, None).rss
                for _ in range(3))

    results = []
    for size in args.sizes:
        results.append(bench_size(args, command, size))
    for res in results:
        bench_python(args, res)

    log("")
    log("=" * 78)
    log("Medians of whole-process wall time; MB/s of input; RSS = peak "
        "resident set;")
    log("RSS/in = max peak RSS / input size; ours/it = our median time / "
        "its median;")
    log("user s, sys s, faults = medians of CPU times and minor page faults.")
    log("Peak RSS has a floor of %.1f MiB here (that of `true`, inherited "
        "at exec)." % (floor / 2**20))
    all_results, targets = [], []
    for res in results:
        sums = print_table(res)
        all_results.append((res, sums))
        targets.extend(check_targets(res, sums, floor))
    log("")
    log("Targets:")
    for text, held in targets:
        mark = "-" if held is None else "ok" if held else "MISSED"
        log("  [%-6s] %s" % (mark, text))
    linearity = print_linearity(all_results)

    failures = [f for res in results for f in res["failures"]]
    micro_rc = None
    if not args.no_micro:
        micro_rc = run_micro(args, args.sizes)

    if args.json:
        doc = {
            "command": command,
            "platform": sys.platform,
            "time": time.strftime("%Y-%m-%dT%H:%M:%S"),
            "runs": args.runs,
            "rss_floor_bytes": floor,
            "sizes": [],
            "targets": [{"target": t, "held": h} for t, h in targets],
            "linearity": linearity,
            "micro_exit": micro_rc,
        }
        for res, sums in all_results:
            entry = {k: res[k] for k in ("size_mb", "input", "input_bytes",
                                         "failures")}
            entry["output_bytes"] = res.get("output_bytes")
            entry["summary"] = sums
            entry["runs"] = {
                name: [vars(r) | {"stderr": None} for r in res[name]]
                for name in ("gen_kor_addr", "cp", "dd", "python")}
            doc["sizes"].append(entry)
        with open(args.json, "w") as f:
            json.dump(doc, f, indent=2)
        log("")
        log("results saved to %s" % args.json)

    if failures:
        log("")
        log("%d run(s) failed" % len(failures))
        return 1
    if args.strict and any(h is False for _, h in targets):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
