#!/usr/bin/env python3
"""Runs the language test suite from compiled-module files.

Every .py file under tests/<area>/ (tests and the fixtures they import) and
under drive/ (the asyncio package) is compiled with nxb-cross into a copy
of the tree in a temporary folder,
under the same relative name, so that tracebacks name the same source
file; the other files (data, expected output) are copied as they are and
the sources are left out, so every import of a fixture loads its .nxb. Each
test then runs as `nimbex tests/<area>/NAME.nxb` and must print exactly its
.exp (the tests are the language suite's, as tests/run_tests.py selects
them; sys.argv[0], the name of the file run, is read with .py in the
place of .nxb). A fixture that does not compile (one that tests a SyntaxError at
import) is kept as source.

    tests/nxb/run_nxb_suite.py NIMBEX NXB_CROSS [tests or folders...]
"""
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
ROOT = os.path.dirname(TESTS)
SKIP_AREAS = {"unit", "tools", "cli", "nxb"}
sys.path.insert(0, TESTS)
from run_tests import find_tests  # noqa: E402  (the language suite's own selection)
TIMEOUT = int(os.environ.get("NIMBEX_TEST_TIMEOUT", "300"))


def compile_one(nxb_cross, rel, dest_root):
    out = os.path.join(dest_root, rel[:-3] + ".nxb")
    proc = subprocess.run([nxb_cross, rel, "-o", out], cwd=ROOT, capture_output=True)
    if proc.returncode != 0:
        shutil.copy(os.path.join(ROOT, rel), os.path.join(dest_root, rel))
        return rel, proc.stderr.decode("utf-8", "replace")
    return rel, None


def mirror(nxb_cross, dest_root, jobs):
    """Copies the test tree with every source compiled; returns the sources
    kept because they did not compile."""
    to_compile = []
    # The test areas, and the files that go onto the drive (the asyncio
    # package the tests import), compiled too.
    folders = [os.path.join(TESTS, a) for a in sorted(os.listdir(TESTS)) if a not in SKIP_AREAS]
    for src_area in folders + [os.path.join(ROOT, "drive")]:
        if not os.path.isdir(src_area):
            continue
        for dirpath, dirnames, filenames in os.walk(src_area):
            dirnames[:] = [d for d in dirnames if d != "__pycache__"]
            rel_dir = os.path.relpath(dirpath, ROOT)
            os.makedirs(os.path.join(dest_root, rel_dir), exist_ok=True)
            for name in filenames:
                rel = os.path.join(rel_dir, name)
                if name.endswith(".py"):
                    to_compile.append(rel)
                else:
                    shutil.copy(os.path.join(ROOT, rel), os.path.join(dest_root, rel))
    kept = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for rel, err in pool.map(lambda r: compile_one(nxb_cross, r, dest_root), to_compile):
            if err is not None:
                kept.append((rel, err))
    return kept


def run_one(nimbex, dest_root, rel):
    path = rel[:-3] + ".nxb"
    try:
        proc = subprocess.run([nimbex, path], cwd=dest_root, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
        out = proc.stdout.decode("utf-8", "replace")
        if proc.returncode != 0:
            out += proc.stderr.decode("utf-8", "replace") + "[exit %d]\n" % proc.returncode
        # sys.argv[0] names the file run; everything else must be the same.
        out = out.replace(path, rel)
    except subprocess.TimeoutExpired:
        out = "[timed out after %d s]\n" % TIMEOUT
    with open(os.path.join(ROOT, rel[:-3] + ".exp"), encoding="utf-8") as f:
        return rel, f.read(), out


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    nimbex = os.path.abspath(sys.argv[1])
    nxb_cross = os.path.abspath(sys.argv[2])
    jobs = min(8, os.cpu_count() or 2)
    with tempfile.TemporaryDirectory(prefix="nxb_suite_") as dest_root:
        kept = mirror(nxb_cross, dest_root, jobs)
        for rel, err in kept:
            print("kept as source: %s (%s)" % (rel, err.strip().splitlines()[-1] if err.strip() else "?"))
        kept_names = {rel for rel, _ in kept}
        tests = []
        for rel, _ in find_tests(sys.argv[3:]):
            if rel in kept_names:
                print("FAIL %s: the test itself did not compile" % rel)
                return 1
            tests.append(rel)
        tests.sort()
        passed = failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for rel, expected, out in pool.map(lambda r: run_one(nimbex, dest_root, r), tests):
                if out == expected:
                    passed += 1
                    continue
                failed += 1
                print("FAIL %s" % rel)
                sys.stdout.writelines(difflib.unified_diff(
                    expected.splitlines(True), out.splitlines(True), "expected", "from .nxb", n=2))
        print("%d passed, %d failed" % (passed, failed))
        return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
