#!/usr/bin/env python3
"""Differential check of zlib.decompress against CPython's zlib.

    tools/fuzz/diff_zlib.py NIMBEX [COUNT] [SEED]

Mutates streams CPython's zlib wrote (raw, zlib and gzip forms, every
level), decompresses each mutant with nimbex and with CPython, and reports
every mutant on which they disagree: one returns data the other does not,
or both return data and it differs. Refusing with different statuses is
not a disagreement. Prints "N passed, N failed" at the end.
"""
import gzip
import os
import random
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "zlib"))
from payloads import PAYLOADS  # noqa: E402

FORMS = [(-15, -15), (15, 15), (31, 31)]  # (compress wbits, decompress wbits)

PROGRAM = """import zlib
for wbits, data in CASES:
    try:
        out = zlib.decompress(bytes.fromhex(data), wbits)
        print('ok', len(out), bytes(out).hex() if len(out) <= 64 else sum(out))
    except ValueError as e:
        print('error')
    except MemoryError:
        print('memory')
"""


def expected(wbits, data):
    try:
        out = zlib.decompress(data, wbits)
    except zlib.error:
        return "error"
    return "ok %d %s" % (len(out), out.hex() if len(out) <= 64 else sum(out))


def mutate(rng, data):
    b = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        k = rng.randrange(6)
        pos = rng.randrange(len(b) + 1)
        if k <= 2 and b:
            i = rng.randrange(len(b))
            b[i] ^= 1 << rng.randrange(8)
        elif k == 3 and pos < len(b):
            b[pos] = rng.randrange(256)
        elif k == 4:
            del b[pos:pos + rng.randrange(8)]
        else:
            b[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
    return bytes(b)


def main():
    nimbex = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    bases = []
    for name in ["short", "text", "runs", "noise", "allbytes"]:
        for level in (0, 1, 6, 9):
            for cw, dw in FORMS:
                c = zlib.compressobj(level, zlib.DEFLATED, cw, 8,
                                     rng.choice([zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_RLE]))
                bases.append((dw, c.compress(PAYLOADS[name][:1500]) + c.flush()))
    cases = [(dw, mutate(rng, data)) for dw, data in (rng.choice(bases) for _ in range(count))]
    passed = failed = both_ok = 0
    for start in range(0, len(cases), 40):
        batch = cases[start:start + 40]
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
            f.write("CASES = [\n" + "".join("    (%d, %r),\n" % (w, d.hex()) for w, d in batch) + "]\n")
            f.write(PROGRAM)
            path = f.name
        try:
            proc = subprocess.run([nimbex, path], capture_output=True, text=True, timeout=600)
            got = proc.stdout.splitlines()
            if proc.returncode != 0:
                print("nimbex ended with status %d: %s" % (proc.returncode, proc.stderr[-300:]))
        finally:
            os.unlink(path)
        for i, (w, d) in enumerate(batch):
            want = expected(w, d)
            have = got[i] if i < len(got) else "(no output)"
            if want == have or (want == "error" and have in ("error", "memory")):
                passed += 1
                both_ok += want != "error"
            else:
                failed += 1
                print("wbits %d stream %s: CPython %s, nimbex %s" % (w, d.hex(), want[:80], have[:80]))
    print("%d mutants decompressed alike by both, the others refused by both" % both_ok)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
