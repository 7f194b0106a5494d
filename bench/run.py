#!/usr/bin/env python3
"""Runs the benchmark programs under nimbex and CPython and compares them.

For each program: the median wall time of several runs under each
interpreter, the ratio nimbex/python, the compute-only ratio (each
interpreter's median `-c pass` start-up time subtracted from its times),
whether both printed the same output, and nimbex's peak RAM use (reported by
`nimbex -X stats`). nimbex runs with the board's sizes: its heap grows from
the simulated 1 MB of RAM. Ends with the geometric means of both ratios; the
compute-only mean counts the programs that take at least 0.2 s under
CPython (the others are marked `*`).

A program that imports a module nimbex does not have is reported as
"skipped (module missing)" and left out of the means.

    bench/run.py [--runs N] [--pin CPU] [--paired] [--nimbex PATH]
                 [--python PATH] [PROGRAM ...]

--pin runs every process on one core (taskset), --paired runs the two
interpreters in turn, run by run, and takes the ratio of each pair (the
median of those), so that a change in the machine's load hits both alike.
"""
import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BOARD_RAM = 1024 * 1024
COMPUTE_MIN = 0.2  # seconds under CPython for the compute-only mean


def run_once(cmd):
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=HERE, capture_output=True, text=True, errors="replace")
    return time.perf_counter() - start, proc


def median_time(cmd, runs):
    times = []
    proc = None
    for _ in range(runs):
        elapsed, proc = run_once(cmd)
        times.append(elapsed)
    return statistics.median(times), proc


def peak_ram(stderr):
    m = re.search(r"peak heap: (\d+)", stderr)
    return int(m.group(1)) if m else None


def imported_modules(path):
    names = []
    with open(path) as f:
        for line in f:
            m = re.match(r"\s*(?:import\s+([\w.]+)|from\s+([\w.]+)\s+import\b)", line)
            if m:
                names.append((m.group(1) or m.group(2)).split(".")[0])
    return names


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def compute_ratio(nx_time, py_time, nx_start, py_start):
    nx_c = nx_time - nx_start
    py_c = py_time - py_start
    if nx_c <= 0 or py_c <= 0:
        return None
    return nx_c / py_c


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5, help="runs per program and interpreter (median)")
    ap.add_argument("--pin", metavar="CPU", help="run every process on this core (taskset -c CPU)")
    ap.add_argument("--paired", action="store_true",
                    help="alternate the interpreters run by run; ratios are medians of the pairs")
    ap.add_argument("--nimbex", default=os.path.join(ROOT, "build", "release", "nimbex"))
    ap.add_argument("--python", default="/usr/bin/python3")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()

    prefix = ["taskset", "-c", args.pin] if args.pin is not None else []
    nimbex = prefix + [args.nimbex]
    python = prefix + [args.python]
    programs = args.programs or sorted(
        f for f in os.listdir(HERE) if f.endswith(".py") and f != "run.py")

    start_runs = max(args.runs, 10)
    nx_start = median_time(nimbex + ["-c", "pass"], start_runs)[0]
    py_start = median_time(python + ["-c", "pass"], start_runs)[0]
    print("start-up (-c pass): nimbex %.4f s, python %.4f s (%s)%s" % (
        nx_start, py_start, args.python,
        ", pinned to CPU %s" % args.pin if args.pin is not None else ""))

    present = {}

    def have_module(name):
        if name not in present:
            proc = subprocess.run(nimbex + ["-c", "import " + name], capture_output=True, text=True)
            present[name] = proc.returncode == 0
        return present[name]

    print("%-20s %9s %9s %7s %8s %10s  %s" % (
        "program", "nimbex s", "python s", "ratio", "compute", "peak RAM", "output"))
    ratios = []
    computes = []
    peaks = []
    failed = False
    for prog in programs:
        name = os.path.basename(prog)
        missing = [m for m in imported_modules(os.path.join(HERE, name)) if not have_module(m)]
        if missing:
            print("%-20s skipped (module missing: %s)" % (name, ", ".join(sorted(set(missing)))))
            continue
        nx_cmd = nimbex + ["-X", "stats", name]
        py_cmd = python + [name]
        if args.paired:
            nx_times, py_times, pair_ratios, pair_computes = [], [], [], []
            for _ in range(args.runs):
                t_nx, nx = run_once(nx_cmd)
                t_py, py = run_once(py_cmd)
                nx_times.append(t_nx)
                py_times.append(t_py)
                pair_ratios.append(t_nx / t_py)
                c = compute_ratio(t_nx, t_py, nx_start, py_start)
                if c is not None:
                    pair_computes.append(c)
            nx_time = statistics.median(nx_times)
            py_time = statistics.median(py_times)
            ratio = statistics.median(pair_ratios)
            compute = statistics.median(pair_computes) if pair_computes else None
        else:
            nx_time, nx = median_time(nx_cmd, args.runs)
            py_time, py = median_time(py_cmd, args.runs)
            ratio = nx_time / py_time
            compute = compute_ratio(nx_time, py_time, nx_start, py_start)
        same = nx.returncode == 0 and py.returncode == 0 and nx.stdout == py.stdout
        failed |= not same
        ratios.append(ratio)
        counted = compute is not None and py_time >= COMPUTE_MIN
        if counted:
            computes.append(compute)
        peak = peak_ram(nx.stderr)
        if peak is not None:
            peaks.append((peak, name))
        print("%-20s %9.3f %9.3f %7.2f %7s%s %10s  %s" % (
            name, nx_time, py_time, ratio,
            "%.2f" % compute if compute is not None else "-", " " if counted else "*",
            peak if peak is not None else "?",
            "same" if same else "DIFFERS"))
        if not same:
            sys.stdout.write("  nimbex stderr: " + nx.stderr.strip().replace("\n", "\n  ") + "\n")
            if py.returncode != 0:
                sys.stdout.write("  python stderr: " + py.stderr.strip().replace("\n", "\n  ") + "\n")
    if ratios:
        print("geometric mean ratio nimbex/python: %.2f (max %.2f, %d program%s)" % (
            geometric_mean(ratios), max(ratios), len(ratios), "" if len(ratios) == 1 else "s"))
    if computes:
        print("geometric mean compute-only ratio: %.2f (max %.2f, %d program%s of %.1f s or more)" % (
            geometric_mean(computes), max(computes), len(computes),
            "" if len(computes) == 1 else "s", COMPUTE_MIN))
    if peaks:
        top, who = max(peaks)
        print("peak RAM: at most %d bytes (%s), board RAM %d bytes" % (top, who, BOARD_RAM))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
