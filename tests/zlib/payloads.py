# Payloads the zlib tests decompress, built the same way by the program
# that compressed them and by the tests (a fixture, no expected output).

WORDS = [b"sensor", b"reading", b"volt", b"the", b"board", b"pin", b"value", b"a", b"of", b"and",
         b"temperature", b"flash", b"page", b"write", b"ok", b"error", b"\n", b"  ", b"0", b"1"]


def lcg(seed, n):
    # n pseudo-random bytes from a 16-bit generator (small ints only)
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 75 + 74) % 65537
        out[i] = x & 0xFF
    return bytes(out)


def text(seed, n):
    # word salad of n bytes: many matches at many distances
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 75 + 74) % 65537
        out += WORDS[x % len(WORDS)]
        if x % 7 == 0:
            out += b" "
    return bytes(out[:n])


def runs():
    # long runs and short periods: overlapping back-references, length 258
    return (b"\x00" * 1000 + b"ab" * 300 + b"xyz" * 200 + b"\xff" * 259
            + bytes(range(256)) * 3 + b"q" * 3)


PAYLOADS = {
    "empty": b"",
    "one": b"a",
    "short": b"hello, board",
    "text": text(1, 3000),
    "runs": runs(),
    "noise": lcg(7, 1500),
    "allbytes": bytes(range(256)) * 4,
    "large": text(5, 24000) + lcg(3, 4000) + text(9, 12000),
}
