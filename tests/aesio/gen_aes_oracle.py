#!/usr/bin/env python3
"""Writes aes_oracle.py and aes_oracle.exp: aesio over random keys, IVs,
lengths and splits of a message into calls, in place and across overlapping
views of one buffer, with the expected output computed by Debian's
python3-cryptography (the second oracle beside the published vectors).

CTR: a call starts a fresh counter block, and the rest of the keystream of
its last partial block is dropped, so each call is computed here as a
separate CTR run from the counter the previous calls left.

    /usr/bin/python3 tests/aesio/gen_aes_oracle.py
"""
import os
import random

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 19
N_CASES = 90


def ecb(key, data, decrypt):
    c = Cipher(algorithms.AES(key), modes.ECB())
    op = c.decryptor() if decrypt else c.encryptor()
    return op.update(data) + op.finalize()


def cbc(key, iv, data, decrypt):
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    op = c.decryptor() if decrypt else c.encryptor()
    return op.update(data) + op.finalize()


def ctr_calls(key, iv, pieces):
    counter = int.from_bytes(iv, "big")
    out = []
    for p in pieces:
        c = Cipher(algorithms.AES(key), modes.CTR(counter.to_bytes(16, "big"))).encryptor()
        out.append(c.update(p) + c.finalize())
        counter = (counter + (len(p) + 15) // 16) % (1 << 128)
    return out


def split(rng, total, unit):
    """Call lengths adding up to total: whole blocks for CBC; for CTR a mix
    of whole blocks and odd lengths."""
    pieces = []
    left = total
    while left > 0:
        if unit == 16:
            n = 16 * rng.randint(1, 4)
        else:
            n = rng.choice((16, 32, rng.randint(1, 40)))
        pieces.append(min(left, n))
        left -= pieces[-1]
    return pieces


def main():
    rng = random.Random(SEED)
    cases = []
    expected = []
    for n in range(N_CASES):
        mode = (1, 2, 6)[n % 3]
        key = bytes(rng.getrandbits(8) for _ in range(rng.choice((16, 24, 32))))
        iv = None if mode == 1 else bytes(rng.getrandbits(8) for _ in range(16))
        if mode == 6 and n % 4 == 0:
            iv = b"\xff" * 12 + bytes(rng.getrandbits(8) for _ in range(4))  # the counter wraps
        if mode == 1:
            sizes = [16] * rng.randint(1, 3)
        elif mode == 2:
            sizes = split(rng, 16 * rng.randint(1, 8), 16)
        else:
            sizes = split(rng, rng.randint(0, 120), 1)
            if rng.random() < 0.2:
                sizes.insert(rng.randint(0, len(sizes)), 0)
        pieces = [bytes(rng.getrandbits(8) for _ in range(s)) for s in sizes]
        layout = ("copy", "inplace", "overlap")[rng.randint(0, 2)]
        shift = rng.choice((-17, -5, -1, 1, 3, 16, 21)) if layout == "overlap" else 0
        if mode == 1:
            outs = [ecb(key, p, False) for p in pieces]
        elif mode == 2:
            whole = cbc(key, iv, b"".join(pieces), False)
            outs, at = [], 0
            for p in pieces:
                outs.append(whole[at:at + len(p)])
                at += len(p)
        else:
            outs = ctr_calls(key, iv, pieces)
        cases.append((mode, key.hex(), None if iv is None else iv.hex(), [p.hex() for p in pieces], layout, shift))
        expected.append("%d %s" % (n, " ".join(o.hex() or "-" for o in outs)))
        expected.append("%d back %s" % (n, " ".join(p.hex() or "-" for p in pieces)))

    with open(os.path.join(HERE, "aes_oracle.py"), "w") as f:
        f.write("# Written by gen_aes_oracle.py (expected output from python3-cryptography).\n")
        f.write("# aesio over random keys, IVs and splits into calls; each call copies its\n")
        f.write("# source into the destination, which may be the same buffer or an\n")
        f.write("# overlapping view of it; then the output is decrypted the same way.\n")
        f.write("import aesio\nfrom binascii import hexlify, unhexlify\n\n")
        f.write("CASES = [\n")
        for c in cases:
            f.write("    %r,\n" % (c,))
        f.write("]\n")
        f.write(PROGRAM)
    with open(os.path.join(HERE, "aes_oracle.exp"), "w") as f:
        f.write("\n".join(expected) + "\n")


PROGRAM = '''

def one_call(fn, data, layout, shift):
    n = len(data)
    if layout == "copy":
        dest = bytearray(n)
        fn(data, dest)
        return bytes(dest)
    if layout == "inplace":
        buf = bytearray(data)
        fn(buf, buf)
        return bytes(buf)
    buf = bytearray(n + abs(shift))
    mv = memoryview(buf)
    if shift > 0:
        buf[0:n] = data
        src, dest = mv[0:n], mv[shift:shift + n]
    else:
        buf[-shift:-shift + n] = data
        src, dest = mv[-shift:-shift + n], mv[0:n]
    fn(src, dest)
    return bytes(dest)


def show(b):
    return hexlify(b).decode() or "-"


for n, (mode, key, iv, pieces, layout, shift) in enumerate(CASES):
    ivb = None if iv is None else unhexlify(iv)
    a = aesio.AES(unhexlify(key), mode, ivb)
    outs = [one_call(a.encrypt_into, unhexlify(p), layout, shift) for p in pieces]
    print(n, " ".join(show(o) for o in outs))
    a.rekey(unhexlify(key), ivb)
    backs = [one_call(a.decrypt_into, o, layout, shift) for o in outs]
    print(n, "back", " ".join(show(b) for b in backs))
'''

if __name__ == "__main__":
    main()
