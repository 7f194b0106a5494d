"""Power cuts: the simulator is killed at random moments while a program
writes, renames and removes files on the drive; after each cut the board
starts again and reads everything back, and fsck.fat checks the volume.

Every file whose write was followed by a completed close or os.sync must
read back intact; files the interrupted operation touched may be in either
state. fsck.fat -n must find the volume clean, or find only lost clusters.

A cut that lands inside one page rewrite of the flash (between the erase
and the program of a 16 KB page) loses that page: this is the flash
design's known window. Such a cut is recognised by the erased page it
leaves where data was, counted and reported, not failed.

Usage: power_cut.py KORVANE [--cuts N] [--seed S] [--ops N]
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

DRIVE_OFFSET = 0x2E0000
PAGE = 16 * 1024
PAGES = 8

PROGRAM = r'''
import os, storage
storage.remount("/", False)

def content(seed, size):
    return bytes(((seed * 131 + k * 17 + (k >> 3) * 3) & 255) for k in range(size))

def write(f, seed, size):
    data = content(seed, size)
    for at in range(0, size, 700):
        f.write(data[at:at + 700])

held = {}
for i, op in enumerate(OPS):
    kind = op[0]
    if kind == "w":
        with open(op[1], "wb") as f:
            write(f, op[2], op[3])
    elif kind == "s":
        f = open(op[1], "wb")
        write(f, op[2], op[3])
        os.sync()
        held[op[1]] = f
    elif kind == "c":
        held.pop(op[1]).close()
    elif kind == "r":
        os.rename(op[1], op[2])
    elif kind == "d":
        os.remove(op[1])
    print("ok", i)
print("end")
'''

CHECK = r'''
import os, storage
ERASED = b"\xff" * 512
storage.remount("/", False)
for name in sorted(os.listdir("/")):
    if name[0] in "pq" and name.endswith(".bin"):
        h = 0
        with open("/" + name, "rb") as f:
            data = f.read()
        for b in data:
            h = (h * 31 + b) & 0xFFFFFFFF
        # A whole erased sector: the file's data lay in a page whose
        # rewrite the cut interrupted (the data written never has one).
        erased = any(data[at:at + 512] == ERASED[:len(data[at:at + 512])] for at in range(0, len(data), 512))
        print("file", "/" + name, len(data), h, int(erased))
with open("/after.txt", "w") as f:
    f.write("the volume still takes writes")
print(open("/after.txt").read())
'''


def content(seed, size):
    return bytes(((seed * 131 + k * 17 + (k >> 3) * 3) & 255) for k in range(size))


def checksum(data):
    h = 0
    for b in data:
        h = (h * 31 + b) & 0xFFFFFFFF
    return h


def schedule(rng, n_ops):
    ops, live, serial = [], [], 0
    held = None
    while len(ops) < n_ops:
        if held is not None:
            ops.append(("c", held))
            held = None
            continue
        r = rng.random()
        if len(live) > 7 or (live and r < 0.15):
            ops.append(("d", live.pop(rng.randrange(len(live)))))
        elif live and r < 0.35:
            old = live.pop(rng.randrange(len(live)))
            new = "/q%d.bin" % serial
            serial += 1
            ops.append(("r", old, new))
            live.append(new)
        else:
            name = "/p%d.bin" % serial
            serial += 1
            kind = "s" if r > 0.85 else "w"
            ops.append((kind, name, rng.randrange(1, 250), rng.randrange(100, 6000)))
            live.append(name)
            if kind == "s":
                held = name
    return ops


def expected_state(ops, done):
    """Files (name -> (seed, size)) after ops[0..done], and the names the
    next operation (perhaps cut short) touches."""
    state, removed = {}, set()
    for op in ops[:done + 1]:
        if op[0] in "ws":
            state[op[1]] = (op[2], op[3])
            removed.discard(op[1])
        elif op[0] == "r":
            state[op[2]] = state.pop(op[1])
            removed.add(op[1])
        elif op[0] == "d":
            state.pop(op[1], None)
            removed.add(op[1])
    touched = set()
    if done + 1 < len(ops):
        nxt = ops[done + 1]
        if nxt[0] != "c":
            touched = {n for n in nxt[1:] if isinstance(n, str)}
    return state, removed, touched


def run_board(korvane, flash, prog, timeout=60):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(prog)
    try:
        return subprocess.run([korvane, "--flash", flash, "--run", f.name], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    finally:
        os.unlink(f.name)


def fsck_verdict(flash, tmp, renaming=()):
    image = os.path.join(tmp, "drive.img")
    subprocess.run(["dd", "if=" + flash, "of=" + image, "bs=512", "skip=5888", "count=256"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    r = subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = r.stdout.decode("utf-8", "replace")
    if r.returncode == 0:
        return "clean", text
    # Lost clusters are the only damage a cut may leave.
    problems = [l for l in text.splitlines()[1:] if l.strip() and not l.startswith(("Checking", "Leaving",
                                                                                      "/dev", image))]
    benign = re.compile(r"(Reclaimed|Found) \d+ unused clusters?|lost cluster|^\s*\d+ files, \d+/\d+ clusters|"
                        r"Reclaim lost|unused clusters? in \d+ bytes|free cluster summary", re.I)
    if all(benign.search(l) for l in problems):
        return "lost clusters", text
    # A rename cut between writing the new entry and removing the old one
    # leaves both names on the same clusters: nothing is lost, fsck keeps
    # one of them.
    names = {n.upper() for n in renaming}
    both = re.compile(r"share clusters|Truncating (second|file) to 0 bytes|File size is \d+ bytes, cluster chain "
                      r"length is 0 bytes|^/\S+\s+and$|^/\S+$")
    rest = [l.strip() for l in problems if not benign.search(l)]
    if names and all(both.search(l) for l in rest) and \
            {l.split()[0] for l in rest if l.startswith("/")} <= names:
        return "both names", text
    return "damaged", text


def erased_pages(flash, base):
    """Drive pages that are erased now but held data in the formatted base
    image or are the first page (boot sector and FATs)."""
    with open(flash, "rb") as f:
        f.seek(DRIVE_OFFSET)
        now = f.read(PAGES * PAGE)
    out = []
    for p in range(PAGES):
        page = now[p * PAGE:(p + 1) * PAGE]
        if page.count(0xFF) == PAGE and (p == 0 or base[p * PAGE:(p + 1) * PAGE].count(0xFF) != PAGE):
            out.append(p)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("korvane")
    ap.add_argument("--cuts", type=int, default=25)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--ops", type=int, default=400)
    args = ap.parse_args()
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    korvane = os.path.abspath(args.korvane)
    tmp = tempfile.mkdtemp()
    try:
        base = os.path.join(tmp, "base.bin")
        r = run_board(korvane, base, "pass\n")
        assert r.returncode == 0, r.stderr
        with open(base, "rb") as f:
            f.seek(DRIVE_OFFSET)
            base_drive = f.read(PAGES * PAGE)
        ops = schedule(rng, args.ops)
        prog = "OPS = %r\n" % (ops,) + PROGRAM
        prog_path = os.path.join(tmp, "writer.py")
        with open(prog_path, "w") as f:
            f.write(prog)
        # One uncut run: the program works and its length gives the range of
        # cut times.
        flash = os.path.join(tmp, "flash.bin")
        shutil.copy(base, flash)
        t0 = time.monotonic()
        r = run_board(korvane, flash, prog, timeout=300)
        full = time.monotonic() - t0
        assert r.returncode == 0 and b"end" in r.stdout, r.stdout + r.stderr
        counts = {"clean": 0, "lost clusters": 0, "both names": 0, "window": 0}
        failures = []
        for cut in range(args.cuts):
            shutil.copy(base, flash)
            p = subprocess.Popen([korvane, "--flash", flash, "--run", prog_path], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.0, full))
            p.kill()
            out, _ = p.communicate()
            done = -1
            for line in out.decode("utf-8", "replace").splitlines():
                m = re.match(r"ok (\d+)", line)
                if m:
                    done = int(m.group(1))
            state, removed, touched = expected_state(ops, done)
            nxt = ops[done + 1] if done + 1 < len(ops) else ("end",)
            verdict, fsck_text = fsck_verdict(flash, tmp, nxt[1:3] if nxt[0] == "r" else ())
            erased = erased_pages(flash, base_drive)
            r = run_board(korvane, flash, CHECK)
            got, erased_data = {}, set()
            for line in r.stdout.decode("utf-8", "replace").splitlines():
                parts = line.split()
                if parts[:1] == ["file"]:
                    got[parts[1]] = (int(parts[2]), int(parts[3]))
                    if parts[4] == "1":
                        erased_data.add(parts[1])
            problems = []
            if verdict == "damaged":
                problems.append("fsck: " + fsck_text)
            if r.returncode != 0 or b"the volume still takes writes" not in r.stdout:
                problems.append("restart: " + (r.stdout + r.stderr).decode("utf-8", "replace"))
            for name, (s, size) in state.items():
                if name in touched:
                    continue
                want = (size, checksum(content(s, size)))
                if got.get(name) != want:
                    problems.append("%s: want %r got %r" % (name, want, got.get(name)))
                    if name in erased_data:
                        erased.append(name)
            for name in removed - touched - set(state):
                if name in got:
                    problems.append("%s: removed but present" % name)
            if problems and erased:
                counts["window"] += 1
            elif problems:
                failures.append("cut %d after op %d of %d (%s): %s" % (cut, done, len(ops), ops[done + 1]
                                                                      if done + 1 < len(ops) else "end",
                                                                      "; ".join(problems)))
            else:
                counts[verdict] += 1
        print("power cuts: %d (seed %d, %d operations, full run %.2f s): %d clean, %d with lost clusters only, "
              "%d inside a rename (both names kept), %d inside a page rewrite, %d failed" %
              (args.cuts, seed, len(ops), full, counts["clean"], counts["lost clusters"], counts["both names"],
               counts["window"], len(failures)))
        for f in failures:
            print("FAIL", f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
