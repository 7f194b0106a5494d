#!/usr/bin/env python3
"""Runs the language tests under nimbex.

A test is a file tests/<area>/NAME.py with its expected output beside it in
NAME.exp; other .py files in the folders are fixtures (modules the tests
import). Each test runs as `nimbex tests/<area>/NAME.py` from the top of the
tree; its output is what it writes on standard output, followed, when the
exit status is not 0, by what it wrote on standard error and a line
"[exit N]". The tests run in parallel; each failure is shown as a diff and
the last line is "N passed, N failed".

    tests/run_tests.py --nimbex build/release/nimbex            every test
    tests/run_tests.py --nimbex ... tests/builtins tests/io/x.py  some of them

The programs of tests/board need the board's modules: they run on the board
simulator instead, in virtual time with a fresh flash file, and only there
(`--korvane build/release/korvane`; the console's "\r\n" is read as "\n").
"""
import argparse
import concurrent.futures
import difflib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Seconds one test may take (the collector-stress build is slow); NIMBEX_TEST_TIMEOUT overrides.
TIMEOUT = int(os.environ.get("NIMBEX_TEST_TIMEOUT", "300"))


# Areas whose programs run on the board simulator only.
BOARD_AREAS = ("board",)


def find_tests(selection, board=False):
    """(path relative to the tree, expected-output path) of the selected tests."""
    paths = []
    if not selection:
        selection = [os.path.join(HERE, d) for d in sorted(os.listdir(HERE))
                     if os.path.isdir(os.path.join(HERE, d)) and (d in BOARD_AREAS) == board]
    for sel in selection:
        sel = os.path.abspath(sel)
        if os.path.isdir(sel):
            for name in sorted(os.listdir(sel)):
                if name.endswith(".py"):
                    paths.append(os.path.join(sel, name))
        else:
            paths.append(sel)
    tests = []
    for p in paths:
        exp = p[:-3] + ".exp"
        if os.path.isfile(exp):
            tests.append((os.path.relpath(p, ROOT), exp))
    return tests


def run_one(nimbex, test, korvane=None):
    path, exp_path = test
    try:
        if korvane is not None:
            with tempfile.TemporaryDirectory() as tmp:
                # A NAME.wiring.toml or NAME.wiring.json beside the program wires its devices.
                wiring = [w for w in (path[:-3] + ".wiring.toml", path[:-3] + ".wiring.json")
                          if os.path.exists(os.path.join(ROOT, w))]
                proc = subprocess.run([korvane, "--time", "virtual", "--control", "none", "--seed", "1",
                                       "--flash", os.path.join(tmp, "flash.bin"), "--run", path]
                                      + sum((["--wiring", w] for w in wiring[:1]), []),
                                      cwd=ROOT, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
            proc.stdout = proc.stdout.replace(b"\r\n", b"\n")
        else:
            proc = subprocess.run([nimbex, path], cwd=ROOT, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=TIMEOUT)
        out = proc.stdout.decode("utf-8", "replace")
        if proc.returncode != 0:
            out += proc.stderr.decode("utf-8", "replace") + "[exit %d]\n" % proc.returncode
    except subprocess.TimeoutExpired:
        out = "[timed out after %d s]\n" % TIMEOUT
    with open(exp_path, encoding="utf-8") as f:
        expected = f.read()
    return path, expected, out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    runner = ap.add_mutually_exclusive_group(required=True)
    runner.add_argument("--nimbex", help="the nimbex program to run the tests with")
    runner.add_argument("--korvane", help="the board simulator, to run the board's tests with")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("tests", nargs="*", help="test files or folders (default: every folder under tests/)")
    args = ap.parse_args()
    korvane = os.path.abspath(args.korvane) if args.korvane else None
    nimbex = os.path.abspath(args.nimbex) if args.nimbex else None
    tests = find_tests(args.tests, board=korvane is not None)
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, expected, out in pool.map(lambda t: run_one(nimbex, t, korvane), tests):
            if out == expected:
                passed += 1
                continue
            failed += 1
            print("FAIL %s" % path)
            diff = difflib.unified_diff(expected.splitlines(True), out.splitlines(True),
                                        "expected", "got")
            for line in diff:
                sys.stdout.write(line if line.endswith("\n") else line + "\n")
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
