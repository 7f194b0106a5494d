#!/usr/bin/env python3
"""Writes the expected output of language tests by running CPython on them.

    tests/make_exp.py tests/builtins/minmax.py ...

Use it only for tests where the dialect behaves as CPython 3.11 does; write
the .exp file by hand where it differs by design. Runs each file from the top
of the tree, as the test runner does, and stores its standard output in the
.exp file beside it.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    status = 0
    for path in sys.argv[1:]:
        rel = os.path.relpath(os.path.abspath(path), ROOT)
        proc = subprocess.run([sys.executable, "-B", rel], cwd=ROOT, capture_output=True)
        if proc.returncode != 0:
            sys.stderr.write("%s: CPython ended with status %d\n%s" % (rel, proc.returncode,
                                                                        proc.stderr.decode()))
            status = 1
            continue
        with open(os.path.join(ROOT, rel[:-3] + ".exp"), "wb") as f:
            f.write(proc.stdout)
    return status


if __name__ == "__main__":
    sys.exit(main())
