#!/usr/bin/env python3
"""Runs the benchmark programs under nimbex and python3 and compares them.

For each program: the median wall time of several runs under each
interpreter, the ratio nimbex/python3, whether both printed the same
output, and nimbex's peak heap use (reported by `nimbex -X stats`). nimbex runs
with the board's sizes: its heap grows from the simulated 1 MB of RAM. Ends
with the geometric mean of the ratios.

    bench/run.py [--runs N] [--nimbex PATH] [--python PATH] [PROGRAM ...]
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


def run_once(cmd, cwd):
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, errors="replace")
    return time.perf_counter() - start, proc


def measure(cmd, runs):
    times = []
    proc = None
    for _ in range(runs):
        elapsed, proc = run_once(cmd, HERE)
        times.append(elapsed)
    return statistics.median(times), proc


def peak_heap(stderr):
    m = re.search(r"peak heap: (\d+)", stderr)
    return int(m.group(1)) if m else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--nimbex", default=os.path.join(ROOT, "build", "release", "nimbex"))
    ap.add_argument("--python", default="python3")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()

    programs = args.programs or sorted(
        f for f in os.listdir(HERE) if f.endswith(".py") and f != "run.py")
    print("%-18s %9s %9s %7s %10s  %s" % ("program", "nimbex s", "python s", "ratio", "peak heap", "output"))
    ratios = []
    failed = False
    for prog in programs:
        name = os.path.basename(prog)
        nx_time, nx = measure([args.nimbex, "-X", "stats", name], args.runs)
        py_time, py = measure([args.python, name], args.runs)
        same = nx.returncode == 0 and nx.stdout == py.stdout
        failed |= not same
        ratio = nx_time / py_time
        ratios.append(ratio)
        peak = peak_heap(nx.stderr)
        print("%-18s %9.3f %9.3f %7.2f %10s  %s" % (
            name, nx_time, py_time, ratio, peak if peak is not None else "?",
            "same" if same else "DIFFERS"))
        if not same:
            sys.stdout.write("  nimbex stderr: " + nx.stderr.strip().replace("\n", "\n  ") + "\n")
    geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print("geometric mean ratio nimbex/python3: %.2f (max %.2f)" % (geo, max(ratios)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
