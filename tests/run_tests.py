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

`--qemu build/m4/korvane_m4.elf` runs the same tests on the Cortex-M4 image in
QEMU's mps2-an386, each program sent through the raw REPL over the UART; an
error report makes the exit status 1 (130 for KeyboardInterrupt), and the
tracebacks' source name <stdin> is read as the test's path; the few tests
of the PC host's standard input and clock (QEMU_HOST_ONLY) are left out
there.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import subprocess
import sys
import tempfile
import threading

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


# Tests whose programs depend on the PC host, not run on the QEMU image:
# test, and why.
QEMU_HOST_ONLY = {
    "tests/io/stream_dialect.py": "reads sys.stdin to its end, which the board's console never reaches",
    "tests/time/time_funcs.py": "needs the wall clock; QEMU's board has no real-time clock",
}


def qemu_command(elf):
    return ["qemu-system-arm", "-machine", "mps2-an386", "-nographic", "-monitor", "none",
            "-serial", "stdio", "-semihosting-config", "enable=on,target=native", "-kernel", elf]


# Where the image's drive lies in QEMU's memory (the end of the program
# flash), and its size.
QEMU_DRIVE_ADDR = 0x002E0000
QEMU_DRIVE_KB = 128
# The asyncio package, which the board imports from its drive's /lib.
ASYNCIO_PACKAGE = os.path.join(ROOT, "drive", "lib", "asyncio")


def make_drive(image, folder):
    """A FAT drive image holding the test folder's fixtures (its .py files
    without expected output, and its subfolders) at the top, as the
    simulator's working folder serves them, and /lib/asyncio."""
    subprocess.run(["mkfs.fat", "-C", image, str(QEMU_DRIVE_KB)], check=True, capture_output=True)
    subprocess.run(["mmd", "-i", image, "::/lib"], check=True)
    subprocess.run(["mcopy", "-s", "-i", image, ASYNCIO_PACKAGE, "::/lib/"], check=True)
    for name in sorted(os.listdir(folder)) if folder is not None else []:
        full = os.path.join(folder, name)
        if name == "__pycache__" or name.endswith(".exp"):
            continue
        if name.endswith(".py") and os.path.exists(full[:-3] + ".exp"):
            continue
        if os.path.isdir(full) or name.endswith(".py"):
            subprocess.run(["mcopy", "-s", "-i", image, full, "::/"], check=True)


def run_qemu(elf, source, drive=None, argv0=None, peaks=None):
    """Runs source through the raw REPL of the Cortex-M4 image in QEMU:
    (output, error report, exit status as nimbex would give it). peaks (a
    dict) gets the session's peak "heap" and "stack" use in bytes."""
    if peaks is None:
        peaks = {}
    cmd = qemu_command(elf)
    if drive is not None:
        cmd += ["-device", "loader,file=%s,addr=0x%x,force-raw=on" % (drive, QEMU_DRIVE_ADDR)]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    got = bytearray()

    def read_until(marker):
        while marker not in got:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                raise EOFError(bytes(got).decode("utf-8", "replace"))
            got.extend(chunk)
        at = got.index(marker) + len(marker)
        before = bytes(got[:at - len(marker)])
        del got[:at]
        return before

    timer = threading.Timer(TIMEOUT, proc.kill)
    timer.start()
    try:
        read_until(b"raw REPL; CTRL-B to exit\r\n>")
        if argv0 is not None:
            # sys.argv as nimbex gives it, in a block of its own (binding no
            # name, and leaving the program's line numbers as they are).
            proc.stdin.write(("__import__('sys').argv.append(%r)\x04" % argv0).encode())
            proc.stdin.flush()
            read_until(b"OK\x04\x04>")
        # The block, then ends of the console's input for input() and
        # stdin reads (as nimbex's empty standard input ends them); the
        # first one the program does not read ends the session.
        proc.stdin.write(source + b"\x04" * 5)
        proc.stdin.flush()
        read_until(b"OK")
        out = read_until(b"\x04")
        err = read_until(b"\x04")
        try:
            read_until(b">")
        except EOFError:
            # SystemExit ends the session: QEMU's status is its code.
            status = proc.wait(timeout=10)
        else:
            status = None
            try:
                proc.stdin.write(b"\x04")  # an empty block ends the session and QEMU
                proc.stdin.flush()
            except BrokenPipeError:
                pass
        # What the exit callbacks print after the session ends.
        while True:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            got.extend(chunk)
        code = proc.wait(timeout=10)
        tail = bytes(got)
        if tail.startswith(b"OK\r\n"):
            tail = tail[4:]
        stats = re.search(rb"\r\n\[korvane-m4 peak heap (\d+) stack (\d+)\]\r\n$", tail)
        if stats:
            tail = tail[:stats.start()]
            peaks["heap"], peaks["stack"] = int(stats.group(1)), int(stats.group(2))
        out += tail
    finally:
        timer.cancel()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    err = err.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    if status is None:
        status = 0
        if err:
            status = 130 if err.rstrip().endswith("KeyboardInterrupt") else 1
    elif code != status:
        status = code
    return out.replace(b"\r\n", b"\n").decode("utf-8", "replace"), err, status


def run_one(nimbex, test, korvane=None, qemu=None):
    path, exp_path = test
    try:
        if qemu is not None:
            with open(os.path.join(ROOT, path), "rb") as f, tempfile.TemporaryDirectory() as tmp:
                drive = os.path.join(tmp, "drive.img")
                make_drive(drive, os.path.dirname(os.path.join(ROOT, path)))
                try:
                    out, err, status = run_qemu(qemu, f.read(), drive, path)
                except EOFError as e:
                    out, err, status = str(e), "[QEMU ended or timed out after %d s]\n" % TIMEOUT, -1
                if status != 0:
                    out += err + "[exit %d]\n" % status
                # A raw REPL block's source is named <stdin>; nimbex names the file.
                out = out.replace('File "<stdin>"', 'File "%s"' % path)
            return path, read_text(exp_path), out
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
    return path, read_text(exp_path), out


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    runner = ap.add_mutually_exclusive_group(required=True)
    runner.add_argument("--nimbex", help="the nimbex program to run the tests with")
    runner.add_argument("--korvane", help="the board simulator, to run the board's tests with")
    runner.add_argument("--qemu", help="the Cortex-M4 image (korvane_m4.elf), run in QEMU through its raw REPL")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("tests", nargs="*", help="test files or folders (default: every folder under tests/)")
    args = ap.parse_args()
    korvane = os.path.abspath(args.korvane) if args.korvane else None
    nimbex = os.path.abspath(args.nimbex) if args.nimbex else None
    qemu = os.path.abspath(args.qemu) if args.qemu else None
    tests = find_tests(args.tests, board=korvane is not None)
    if qemu is not None:
        for path, why in sorted(QEMU_HOST_ONLY.items()):
            if any(t[0] == path for t in tests):
                print("not on QEMU: %s (%s)" % (path, why))
        tests = [t for t in tests if t[0] not in QEMU_HOST_ONLY]
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, expected, out in pool.map(lambda t: run_one(nimbex, t, korvane, qemu), tests):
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
