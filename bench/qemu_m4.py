#!/usr/bin/env python3
"""Runs the benchmark programs on the Cortex-M4 image in QEMU and checks
their output against nimbex's. QEMU's timing says nothing about the board,
so only the outcome and the peak use of the RAM's heap region and of the
machine stack are reported (exit status 1 when an output differs).

    bench/qemu_m4.py [--elf build/m4/korvane_m4.elf] [--nimbex build/release/nimbex]
                     [-j N] [PROGRAM ...]
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests"))

import run_tests  # noqa: E402


def run(elf, nimbex, program):
    rel = os.path.relpath(program, ROOT)
    want = subprocess.run([nimbex, rel], cwd=ROOT, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=run_tests.TIMEOUT).stdout.decode("utf-8", "replace")
    peaks = {}
    with open(program, "rb") as f, tempfile.TemporaryDirectory() as tmp:
        drive = os.path.join(tmp, "drive.img")
        run_tests.make_drive(drive, None)  # the programs import built-in modules only
        try:
            out, err, status = run_tests.run_qemu(elf, f.read(), drive, rel, peaks)
        except EOFError:
            out, err, status = "", "QEMU ended or timed out", -1
    return rel, out == want and status == 0, err, peaks


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--elf", default=os.path.join(ROOT, "build", "m4", "korvane_m4.elf"))
    ap.add_argument("--nimbex", default=os.path.join(ROOT, "build", "release", "nimbex"))
    ap.add_argument("-j", "--jobs", type=int, default=4)
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()
    programs = [os.path.abspath(p) for p in args.programs] or sorted(
        os.path.join(HERE, n) for n in os.listdir(HERE) if n.endswith(".py") and n not in ("run.py", "qemu_m4.py"))
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for rel, ok, err, peaks in pool.map(lambda p: run(args.elf, args.nimbex, p), programs):
            bad += not ok
            print("%-32s %-9s peak heap %7s  peak stack %6s%s" % (
                rel, "same" if ok else "DIFFERENT", peaks.get("heap", "?"), peaks.get("stack", "?"),
                "" if ok or not err else "  " + err.strip().splitlines()[-1]))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
