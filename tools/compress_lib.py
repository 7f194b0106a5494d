"""Build-time compressor for the firmware's message texts.

Every user-visible message is written in the sources as NX_ERROR_TEXT("...").
This module collects those texts, chooses a dictionary of words and a set of
interned strings to reference, builds length-limited canonical prefix codes
under the decoder's context model, encodes each text into a compressed_string
record and checks every record with a reference decoder.

Record: one length byte L (bytes of the expanded text), then a bit stream read
most significant bit first. Symbols: 1 = qstr escape (11-bit index follows),
2-127 = that byte, 128-236 = dictionary word (symbol - 128), 237-255 = that
code point as two UTF-8 bytes. The code table used for a symbol is chosen by
the class of the last byte written so far.
"""

import heapq
import math
import re

MAX_TEXT_LEN = 255
MAX_CODE_LEN = 13
N_CLASSES = 7
QSTR_BITS = 11
QSTR_LIMIT = 1 << QSTR_BITS
SYM_QSTR = 1
SYM_WORD0 = 128
MAX_WORDS = 109
WORD_MIN_LEN = 2
WORD_MAX_LEN = 11
N_WORD_LENS = WORD_MAX_LEN - WORD_MIN_LEN + 1
# Code points stored as one symbol: U+0002-U+007F (one byte) and
# U+00ED-U+00FF (two bytes). Nothing else can be represented.
TWO_BYTE_FIRST = 0xED
TWO_BYTE_LAST = 0xFF
# Shortest interned string worth an escape (the escape alone costs 11 bits
# plus its own code).
QSTR_MIN_LEN = 3
MACRO = b"NX_ERROR_TEXT"


class EncodeError(Exception):
    """A problem in the input that stops the build."""


def show(text):
    """A text as it would be written in C, for error messages."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "backslashreplace")
    if len(text) > 60:
        text = text[:57] + "..."
    return '"' + text.encode("unicode_escape").decode("ascii").replace('"', '\\"') + '"'


# ---------------------------------------------------------------------------
# Collecting the texts from the sources
# ---------------------------------------------------------------------------

_SIMPLE_ESCAPES = {
    ord("n"): 10, ord("r"): 13, ord("t"): 9, ord("\\"): 92, ord('"'): 34,
    ord("'"): 39, ord("?"): 63, ord("a"): 7, ord("b"): 8, ord("f"): 12,
    ord("v"): 11,
}
_HEX = b"0123456789abcdefABCDEF"
_OCT = b"01234567"
_IDENT_START = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
_IDENT = _IDENT_START | set(b"0123456789")
_DIGITS = set(b"0123456789")


def decode_c_literal(body, where):
    """Bytes of a narrow C string literal, given the text between the quotes."""
    out = bytearray()
    i = 0
    n = len(body)
    while i < n:
        c = body[i]
        if c != 0x5C:  # backslash
            out.append(c)
            i += 1
            continue
        if i + 1 >= n:
            raise EncodeError(f"{where}: string literal ends in a backslash")
        e = body[i + 1]
        i += 2
        if e in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[e])
        elif e == ord("x"):
            j = i
            while j < n and body[j] in _HEX:
                j += 1
            if j == i:
                raise EncodeError(f"{where}: \\x without hex digits")
            v = int(body[i:j], 16)
            if v > 0xFF:
                raise EncodeError(f"{where}: \\x escape out of range")
            out.append(v)
            i = j
        elif e in _OCT:
            j = i - 1
            while j < n and j < i + 2 and body[j] in _OCT:
                j += 1
            v = int(body[i - 1:j], 8)
            if v > 0xFF:
                raise EncodeError(f"{where}: octal escape out of range")
            out.append(v)
            i = j
        elif e in (ord("u"), ord("U")):
            k = 4 if e == ord("u") else 8
            digits = body[i:i + k]
            if len(digits) != k or any(d not in _HEX for d in digits):
                raise EncodeError(f"{where}: bad universal character name")
            v = int(digits, 16)
            if v > 0x10FFFF or 0xD800 <= v <= 0xDFFF:
                raise EncodeError(f"{where}: bad universal character name")
            out += chr(v).encode("utf-8")
            i += k
        else:
            raise EncodeError(f"{where}: unknown escape \\{chr(e)}")
    return bytes(out)


def scan_source(data, path="<source>"):
    """Find every NX_ERROR_TEXT("...") in C/C++ source bytes.

    Returns a list of (text bytes, line). Comments, string and character
    literals are skipped so that the macro name inside them does not count;
    the macro's own #define line is skipped as well.
    """
    found = []
    i = 0
    n = len(data)
    line = 1
    at_line_start = True

    def skip_string(i, quote):
        # i is just after the opening quote; returns the index after the closing one
        nonlocal line
        while i < n:
            c = data[i]
            if c == 0x5C:
                if i + 1 < n and data[i + 1] == 0x0A:
                    line += 1
                i += 2
                continue
            if c == quote:
                return i + 1
            if c == 0x0A:
                raise EncodeError(f"{path}:{line}: unterminated literal")
            i += 1
        raise EncodeError(f"{path}:{line}: unterminated literal")

    def skip_space_and_comments(i):
        nonlocal line
        while i < n:
            c = data[i]
            if c == 0x0A:
                line += 1
                i += 1
            elif c in b" \t\r\f\v":
                i += 1
            elif c == 0x5C and i + 1 < n and data[i + 1] == 0x0A:
                line += 1
                i += 2
            elif data.startswith(b"/*", i):
                j = data.find(b"*/", i + 2)
                if j < 0:
                    raise EncodeError(f"{path}:{line}: unterminated comment")
                line += data.count(b"\n", i, j)
                i = j + 2
            elif data.startswith(b"//", i):
                j = data.find(b"\n", i)
                i = n if j < 0 else j
            else:
                break
        return i

    while i < n:
        c = data[i]
        if c == 0x0A:
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in b" \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == ord("#"):
            m = re.compile(rb"#[ \t]*define[ \t]+NX_ERROR_TEXT\b").match(data, i)
            if m:
                # skip the whole logical line (backslash continuations included)
                while i < n and data[i] != 0x0A:
                    if data[i] == 0x5C and i + 1 < n and data[i + 1] == 0x0A:
                        line += 1
                        i += 1
                    i += 1
                continue
        if data.startswith(b"//", i):
            j = data.find(b"\n", i)
            i = n if j < 0 else j
            continue
        if data.startswith(b"/*", i):
            # a comment is white space: it does not end the start of a line
            j = data.find(b"*/", i + 2)
            if j < 0:
                raise EncodeError(f"{path}:{line}: unterminated comment")
            line += data.count(b"\n", i, j)
            i = j + 2
            continue
        at_line_start = False
        if c == ord('"'):
            i = skip_string(i + 1, c)
            continue
        if c == ord("'"):
            i = skip_string(i + 1, c)
            continue
        if c in _DIGITS:
            # a number, with C++14 digit separators (1'000) and exponents
            j = i + 1
            while j < n and (data[j] in _IDENT or data[j] == ord(".") or data[j] == ord("'")
                             or (data[j] in b"+-" and data[j - 1] in b"eEpP")):
                j += 1
            i = j
            continue
        if c in _IDENT_START:
            j = i + 1
            while j < n and data[j] in _IDENT:
                j += 1
            ident = data[i:j]
            if j < n and data[j] == ord('"') and ident in (b"R", b"u8R", b"uR", b"UR", b"LR"):
                # raw string literal R"delim(...)delim"
                k = data.find(b"(", j + 1)
                if k < 0:
                    raise EncodeError(f"{path}:{line}: bad raw string literal")
                end = b")" + data[j + 1:k] + b'"'
                e = data.find(end, k + 1)
                if e < 0:
                    raise EncodeError(f"{path}:{line}: unterminated raw string literal")
                line += data.count(b"\n", j, e)
                i = e + len(end)
                continue
            if ident == MACRO:
                start_line = line
                k = skip_space_and_comments(j)
                if k < n and data[k] == ord("("):
                    where = f"{path}:{start_line}"
                    k = skip_space_and_comments(k + 1)
                    if k >= n or data[k] != ord('"'):
                        raise EncodeError(f"{where}: NX_ERROR_TEXT takes exactly one plain string literal")
                    lit_start = k + 1
                    lit_line = line
                    k = skip_string(lit_start, ord('"'))
                    body = data[lit_start:k - 1].replace(b"\\\n", b"")
                    text = decode_c_literal(body, f"{path}:{lit_line}")
                    k = skip_space_and_comments(k)
                    if k >= n or data[k] != ord(")"):
                        raise EncodeError(f"{where}: NX_ERROR_TEXT takes exactly one plain string literal")
                    found.append((text, start_line))
                    i = k + 1
                    continue
            i = j
            continue
        i += 1
    return found


def collect_texts(paths, read=None):
    """Scan the given files. Returns {text: "path:line" of its first use}."""
    if read is None:
        def read(p):
            with open(p, "rb") as f:
                return f.read()
    texts = {}
    for p in paths:
        for text, line in scan_source(read(p), p):
            texts.setdefault(text, f"{p}:{line}")
    return texts


# ---------------------------------------------------------------------------
# Symbols and context classes
# ---------------------------------------------------------------------------

def byte_class(b):
    """Context class of the last byte written (None: nothing written yet)."""
    if b is None or b == 0x20:
        return 0
    if 0x61 <= b <= 0x7A:
        return 1
    if 0x41 <= b <= 0x5A:
        return 2
    if 0x30 <= b <= 0x39:
        return 3
    if b == 0x25:
        return 5
    if b >= 0x80:
        return 6
    return 4


def check_text(text, where=""):
    """Raise EncodeError unless the text can be stored."""
    prefix = f"{where}: " if where else ""
    if len(text) > MAX_TEXT_LEN:
        raise EncodeError(f"{prefix}message {show(text)} is {len(text)} bytes long; at most {MAX_TEXT_LEN} can be stored")
    try:
        s = text.decode("utf-8")
    except UnicodeDecodeError:
        raise EncodeError(f"{prefix}message {show(text)} is not valid UTF-8") from None
    for ch in s:
        o = ord(ch)
        if not (2 <= o <= 0x7F or TWO_BYTE_FIRST <= o <= TWO_BYTE_LAST):
            raise EncodeError(f"{prefix}message {show(text)} contains U+{o:04X}, which cannot be represented")


def char_tokens(text):
    """The text as code-point symbols: list of (position, byte length, symbol)."""
    out = []
    i = 0
    while i < len(text):
        b = text[i]
        if b < 0x80:
            out.append((i, 1, b))
            i += 1
        else:
            cp = ord(text[i:i + 2].decode("utf-8"))
            out.append((i, 2, cp))
            i += 2
    return out


# ---------------------------------------------------------------------------
# Length-limited canonical prefix codes
# ---------------------------------------------------------------------------

def limited_code_lengths(freqs, max_len=MAX_CODE_LEN):
    """Optimal code lengths (no code longer than max_len) by package-merge.

    freqs: {symbol: weight > 0}. Returns {symbol: length}. Deterministic:
    ties are broken by symbol value.
    """
    items = sorted(freqs.items(), key=lambda kv: (kv[1], kv[0]))
    n = len(items)
    if n == 0:
        return {}
    if n == 1:
        return {items[0][0]: 1}
    if n > (1 << max_len):
        raise EncodeError(f"{n} symbols do not fit codes of at most {max_len} bits")
    leaves = [(w, (s,)) for s, w in items]
    current = leaves
    for _ in range(max_len - 1):
        packages = [(current[k][0] + current[k + 1][0], current[k][1] + current[k + 1][1])
                    for k in range(0, len(current) - 1, 2)]
        # stable sort: on equal weight leaves come before packages
        current = sorted(leaves + packages, key=lambda item: item[0])
    lengths = {s: 0 for s, _ in items}
    for _, syms in current[:2 * n - 2]:
        for s in syms:
            lengths[s] += 1
    return lengths


def canonical_table(lengths, max_len=MAX_CODE_LEN):
    """(counts per length 1..max_len, symbols in canonical order, {symbol: (code, length)})."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    counts = [0] * max_len
    for s in order:
        counts[lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = 0
    for s in order:
        ln = lengths[s]
        code <<= ln - prev_len
        codes[s] = (code, ln)
        code += 1
        prev_len = ln
    return counts, order, codes


# ---------------------------------------------------------------------------
# Dictionary words and interned-string candidates
# ---------------------------------------------------------------------------

def qstr_candidates(qstrs, texts, min_len=QSTR_MIN_LEN):
    """{qstr text bytes: index} for constant qstrs that occur inside messages.

    Only indices 2..2047 can be referenced; of equal texts the lowest index is
    taken.
    """
    joined = b"\x00".join(texts)
    out = {}
    for idx in range(2, min(len(qstrs), QSTR_LIMIT)):
        s = qstrs[idx]
        if not isinstance(s, str):
            continue
        try:
            b = s.encode("utf-8")
        except UnicodeEncodeError:
            continue
        if len(b) < min_len or b in out or b"\x00" in b:
            continue
        if b in joined:
            out[b] = idx
    return out


def _substrings(segments):
    counts = {}
    for seg in segments:
        n = len(seg)
        for i in range(n - 1):
            for ln in range(WORD_MIN_LEN, min(WORD_MAX_LEN, n - i) + 1):
                w = seg[i:i + ln]
                counts[w] = counts.get(w, 0) + 1
    return counts


def _ascii_segments(text):
    """Pieces of the text that a word may lie in: runs of ASCII bytes."""
    segs = []
    start = None
    for i, b in enumerate(text):
        ok = 2 <= b < 0x80
        if ok and start is None:
            start = i
        elif not ok and start is not None:
            segs.append(text[start:i])
            start = None
    if start is not None:
        segs.append(text[start:])
    return [s for s in segs if len(s) >= WORD_MIN_LEN]


def select_words(texts, max_words=MAX_WORDS):
    """Choose dictionary words greedily by estimated savings in bits.

    A word's estimated saving is (uses x (cost of its bytes - cost of the word
    symbol)) - its storage. Byte costs come from the byte frequencies; the
    word symbol's cost from its own frequency. After each choice the texts are
    split at the chosen word, so counts of overlapping candidates fall.
    """
    freq = {}
    total = 0
    for t in texts:
        for b in t:
            freq[b] = freq.get(b, 0) + 1
            total += 1
    if total == 0:
        return []
    bcost = {b: -math.log2(c / total) for b, c in freq.items()}
    n_symbols = float(total)

    def score(w, c):
        if c < 2:
            return -1.0
        plain = sum(bcost[b] for b in w)
        # a word's code is about a bit longer than its own information
        # content, since it shares a table with the bytes of other contexts
        word = min(float(MAX_CODE_LEN), max(2.0, math.log2(n_symbols / c) + 1))
        # storage: its bytes, and its symbol in (usually) one table
        return c * (plain - word) - 8 * len(w) - 4

    segs = [_ascii_segments(t) for t in texts]
    per_text = [_substrings(s) for s in segs]
    counts = {}
    for pc in per_text:
        for w, c in pc.items():
            counts[w] = counts.get(w, 0) + c
    heap = [(-score(w, c), w) for w, c in counts.items()]
    heapq.heapify(heap)
    chosen = []
    while heap and len(chosen) < max_words:
        neg, w = heapq.heappop(heap)
        s = score(w, counts.get(w, 0))
        if s <= 0:
            if -neg <= 0:
                break
            continue
        if s != -neg:
            heapq.heappush(heap, (-s, w))
            continue
        chosen.append(w)
        for k, sg in enumerate(segs):
            if not any(w in piece for piece in sg):
                continue
            for x, c in per_text[k].items():
                counts[x] -= c
            new = []
            for piece in sg:
                new.extend(p for p in piece.split(w) if len(p) >= WORD_MIN_LEN)
            segs[k] = new
            per_text[k] = _substrings(new)
            for x, c in per_text[k].items():
                counts[x] = counts.get(x, 0) + c
        counts[w] = 0
    return chosen


def order_words(words):
    """Storage order: by length, then by bytes. Returns (words, wlencount)."""
    words = sorted(set(words), key=lambda w: (len(w), w))
    wlencount = [0] * N_WORD_LENS
    for w in words:
        wlencount[len(w) - WORD_MIN_LEN] += 1
    return words, wlencount


# ---------------------------------------------------------------------------
# Tokenising under a cost model
# ---------------------------------------------------------------------------

def text_matches(text, words, qcands, qlens):
    """Per byte position: list of (byte length, symbol, qstr index or None).

    Entries are None where no token can start (inside a UTF-8 character).
    """
    n = len(text)
    m = [None] * n
    wnum = {w: k for k, w in enumerate(words)}
    wlens = sorted({len(w) for w in words})
    for pos, ln, sym in char_tokens(text):
        m[pos] = [(ln, sym, None)]
    for pos in range(n):
        if m[pos] is None:
            continue
        for ln in wlens:
            num = wnum.get(text[pos:pos + ln]) if pos + ln <= n else None
            if num is not None:
                m[pos].append((ln, SYM_WORD0 + num, None))
        for ln in qlens:
            q = qcands.get(text[pos:pos + ln]) if pos + ln <= n else None
            if q is not None:
                m[pos].append((ln, SYM_QSTR, q))
    return m


def tokenise(text, matches, class_map, cost):
    """Cheapest token list for one text. cost(table, symbol) -> bits."""
    n = len(text)
    inf = float("inf")
    best = [inf] * (n + 1)
    pick = [None] * (n + 1)
    best[n] = 0.0
    for p in range(n - 1, -1, -1):
        alts = matches[p]
        if alts is None:
            continue
        table = class_map[byte_class(text[p - 1] if p else None)]
        b = inf
        choice = None
        for alt in alts:
            ln, sym, q = alt
            c = cost(table, sym) + (QSTR_BITS if sym == SYM_QSTR else 0) + best[p + ln]
            if c < b:
                b = c
                choice = alt
        best[p] = b
        pick[p] = choice
    toks = []
    p = 0
    while p < n:
        ln, sym, q = pick[p]
        toks.append((p, ln, sym, q))
        p += ln
    return toks


def class_frequencies(tokenised, texts):
    freqs = [dict() for _ in range(N_CLASSES)]
    for text, toks in zip(texts, tokenised):
        for p, ln, sym, q in toks:
            cls = byte_class(text[p - 1] if p else None)
            freqs[cls][sym] = freqs[cls].get(sym, 0) + 1
    return freqs


def _merge(freqs, classes):
    out = {}
    for c in classes:
        for s, w in freqs[c].items():
            out[s] = out.get(s, 0) + w
    return out


def group_classes(freqs):
    """Best grouping of the context classes into code tables.

    Exhaustive over all set partitions of the classes that occur: each group
    costs its coded bits plus its table storage (13 length counts, a 16-bit
    offset and one byte per symbol). Returns (class_map, per-table lengths).
    """
    used = [c for c in range(N_CLASSES) if freqs[c]]
    if not used:
        return [0] * N_CLASSES, [{}]
    k = len(used)
    group_cost = {}
    group_lens = {}
    for mask in range(1, 1 << k):
        classes = [used[i] for i in range(k) if mask >> i & 1]
        merged = _merge(freqs, classes)
        lens = limited_code_lengths(merged)
        bits = sum(merged[s] * lens[s] for s in merged)
        group_cost[mask] = bits + 8 * (MAX_CODE_LEN + 2 + len(lens))
        group_lens[mask] = lens
    full = (1 << k) - 1
    best = {0: (0, ())}
    for mask in range(1, full + 1):
        low = mask & -mask
        rest = mask ^ low
        cand = None
        sub = rest
        while True:
            g = sub | low
            prev = best[mask ^ g]
            c = (prev[0] + group_cost[g], prev[1] + (g,))
            if cand is None or c[0] < cand[0]:
                cand = c
            if sub == 0:
                break
            sub = (sub - 1) & rest
        best[mask] = cand
    groups = sorted(best[full][1], key=lambda g: g & -g)  # table 0 holds the lowest class
    class_map = [0] * N_CLASSES
    tables = []
    for t, g in enumerate(groups):
        for i in range(k):
            if g >> i & 1:
                class_map[used[i]] = t
        tables.append(group_lens[g])
    return class_map, tables


# ---------------------------------------------------------------------------
# The whole build
# ---------------------------------------------------------------------------

class Compressed:
    """Result of compressing a message set."""

    def __init__(self):
        self.texts = []          # sorted message texts (bytes)
        self.records = []        # record bytes, same order
        self.class_map = []
        self.lengths = []        # 13 per table
        self.values_offset = []
        self.values = []
        self.wlencount = []
        self.words = []          # list of bytes
        self.qstrs = []          # the qstr list the records reference
        self.tokens = []         # per text: token list (for statistics)

    @property
    def n_tables(self):
        return len(self.values_offset) - 1

    def table_bytes(self):
        return (len(self.class_map) + len(self.lengths) + 2 * len(self.values_offset)
                + len(self.values) + len(self.wlencount) + sum(len(w) for w in self.words))

    def record_bytes(self):
        return sum(len(r) for r in self.records)


class BitWriter:
    def __init__(self):
        self.value = 0
        self.nbits = 0

    def put(self, code, length):
        self.value = (self.value << length) | code
        self.nbits += length

    def getbytes(self):
        pad = -self.nbits % 8
        return (self.value << pad).to_bytes((self.nbits + pad) // 8, "big")


def _encode(texts, tokenised, class_map, codes):
    records = []
    for text, toks in zip(texts, tokenised):
        bw = BitWriter()
        for p, ln, sym, q in toks:
            table = class_map[byte_class(text[p - 1] if p else None)]
            code, length = codes[table][sym]
            bw.put(code, length)
            if sym == SYM_QSTR:
                bw.put(q, QSTR_BITS)
        records.append(bytes([len(text)]) + bw.getbytes())
    return records


def _run(texts, words, qcands, iterations):
    """Tokenise and build codes for a fixed word list; returns the best state."""
    qlens = sorted({len(q) for q in qcands})
    matches = [text_matches(t, words, qcands, qlens) for t in texts]
    # starting costs: a byte costs its information content within its context
    # class, a word 8 bits, the escape 5 bits (plus its 11-bit index)
    cls_freq = [dict() for _ in range(N_CLASSES)]
    for t in texts:
        for p, ln, sym in char_tokens(t):
            cls = byte_class(t[p - 1] if p else None)
            cls_freq[cls][sym] = cls_freq[cls].get(sym, 0) + 1
    cls_total = [sum(f.values()) for f in cls_freq]

    def start_cost(cls, sym):
        if sym == SYM_QSTR:
            return 5.0
        if sym >= SYM_WORD0 and sym < SYM_WORD0 + len(words):
            return 8.0
        c = cls_freq[cls].get(sym, 0)
        if c == 0:
            return float(MAX_CODE_LEN)
        return max(1.0, -math.log2(c / cls_total[cls]))

    class_map = list(range(N_CLASSES))
    cost = start_cost
    best = None
    for _ in range(iterations):
        tokenised = [tokenise(t, m, class_map, cost) for t, m in zip(texts, matches)]
        freqs = class_frequencies(tokenised, texts)
        new_map, tables = group_classes(freqs)
        # byte-exact size of this state
        codes = [canonical_table(t)[2] for t in tables]
        records = _encode(texts, tokenised, new_map, codes)
        size = sum(len(r) for r in records) + sum(MAX_CODE_LEN + 2 + len(t) for t in tables) \
            + sum(len(w) for w in words)
        if best is None or size < best[0]:
            best = (size, tokenised, new_map, tables, records)
        class_map = new_map

        def cost(table, sym, tables=tables):
            ln = tables[table].get(sym)
            return float(ln) if ln else float(MAX_CODE_LEN + 2)
    return best


def compress(texts, qstrs, iterations=6):
    """Compress a set of texts (bytes). qstrs: list of constant qstr texts."""
    texts = sorted(set(texts))
    for t in texts:
        check_text(t)
    qcands = qstr_candidates(qstrs, texts)
    words, _ = order_words(select_words(texts))
    state = _run(texts, words, qcands, iterations)
    # drop words the tokeniser does not use (interned strings may cover
    # them) and tokenise again; the state always matches the word list
    for _ in range(3):
        used = set()
        for toks in state[1]:
            used.update(tok[2] - SYM_WORD0 for tok in toks if SYM_WORD0 <= tok[2] < SYM_WORD0 + len(words))
        if len(used) == len(words):
            break
        words = [w for n, w in enumerate(words) if n in used]
        state = _run(texts, words, qcands, iterations)
    _size, tokenised, class_map, tables, records = state
    words, wlencount = order_words(words)

    out = Compressed()
    out.texts = texts
    out.records = records
    out.tokens = tokenised
    out.class_map = class_map
    out.wlencount = wlencount
    out.words = words
    out.qstrs = qstrs
    offset = 0
    for lens in tables:
        counts, order, _codes = canonical_table(lens)
        out.lengths += counts
        out.values_offset.append(offset)
        out.values += order
        offset += len(order)
    out.values_offset.append(offset)
    verify(out)
    return out


# ---------------------------------------------------------------------------
# Reference decoder
# ---------------------------------------------------------------------------

class DecodeError(Exception):
    pass


def word_text(wlencount, words_blob, n):
    length = WORD_MIN_LEN
    offset = 0
    for cnt in wlencount:
        if n < cnt:
            return words_blob[offset + n * length:offset + (n + 1) * length]
        n -= cnt
        offset += cnt * length
        length += 1
    raise DecodeError("word number out of range")


def put_symbol(out, sym, wlencount, words_blob, depth=0):
    if sym < 0x80:
        out.append(sym)
    elif sym < SYM_WORD0 + MAX_WORDS:
        if depth > 0:
            raise DecodeError("word inside a word")
        for b in word_text(wlencount, words_blob, sym - SYM_WORD0):
            put_symbol(out, b, wlencount, words_blob, depth + 1)
    else:
        out += chr(sym).encode("utf-8")


def decode(record, class_map, lengths, values_offset, values, wlencount, words_blob, qstrs):
    """Expand a record exactly as the firmware does."""
    L = record[0]
    bitpos = 8
    out = bytearray()

    def bit():
        nonlocal bitpos
        byte = bitpos >> 3
        if byte >= len(record):
            raise DecodeError("read past the end of the record")
        v = (record[byte] >> (7 - (bitpos & 7))) & 1
        bitpos += 1
        return v

    while len(out) < L:
        t = class_map[byte_class(out[-1] if out else None)]
        lens = lengths[MAX_CODE_LEN * t:MAX_CODE_LEN * (t + 1)]
        count = lens[0]
        limit = count
        code = 0
        i = 0
        while True:
            code = code * 2 + bit()
            if code < limit:
                break
            i += 1
            if i == MAX_CODE_LEN:
                raise DecodeError("no code matches")
            limit = limit * 2 + lens[i]
            count += lens[i]
        sym = values[values_offset[t] + count - limit + code]
        if sym == SYM_QSTR:
            q = 0
            for _ in range(QSTR_BITS):
                q = q * 2 + bit()
            if q >= len(qstrs) or not qstrs[q]:
                raise DecodeError(f"bad qstr {q}")
            out += qstrs[q].encode("utf-8")
        else:
            put_symbol(out, sym, wlencount, words_blob)
        if len(out) > L:
            raise DecodeError("expands beyond its length")
    return bytes(out)


def verify(c):
    """Decode every record with the reference decoder; raise on any mismatch."""
    blob = b"".join(c.words)
    if sum(c.wlencount) > MAX_WORDS or len(c.words) != sum(c.wlencount):
        raise EncodeError("dictionary too large")
    if any(not (2 <= b < 0x80) for b in blob):
        raise EncodeError("dictionary words must be ASCII")
    if c.values_offset[-1] != len(c.values) or len(c.lengths) != MAX_CODE_LEN * c.n_tables:
        raise EncodeError("inconsistent code tables")
    for t in range(c.n_tables):
        lens = c.lengths[MAX_CODE_LEN * t:MAX_CODE_LEN * (t + 1)]
        if sum(lens) != c.values_offset[t + 1] - c.values_offset[t]:
            raise EncodeError(f"code table {t}: counts do not match its symbols")
        kraft = sum(n * 2 ** (MAX_CODE_LEN - (i + 1)) for i, n in enumerate(lens))
        if kraft > 2 ** MAX_CODE_LEN:
            raise EncodeError(f"code table {t} is not a prefix code")
    for text, rec in zip(c.texts, c.records):
        try:
            got = decode(rec, c.class_map, c.lengths, c.values_offset, c.values, c.wlencount, blob, c.qstrs)
        except DecodeError as e:
            raise EncodeError(f"record of {show(text)} does not decode: {e}") from None
        if got != text:
            raise EncodeError(f"record of {show(text)} decodes to {show(got)}")


# ---------------------------------------------------------------------------
# Generated C++
# ---------------------------------------------------------------------------

def c_string(b):
    """A C string literal for the bytes (octal escapes, never ambiguous)."""
    out = ['"']
    for x in b:
        if x == 0x22 or x == 0x5C:
            out.append("\\" + chr(x))
        elif 0x20 <= x < 0x7F:
            out.append(chr(x))
        else:
            out.append(f"\\{x:03o}")
    out.append('"')
    return "".join(out)


def c_comment_text(b):
    """The text for a // comment (no line breaks, no trigraph-like surprises)."""
    s = c_string(b)
    return s.replace("*/", "*\\/")


def _wrap(items, indent="    ", width=100):
    lines = []
    cur = indent
    for it in items:
        piece = it + ","
        if len(cur) + len(piece) + 1 > width and cur.strip():
            lines.append(cur.rstrip())
            cur = indent
        cur += piece + " "
    if cur.strip():
        lines.append(cur.rstrip())
    return "\n".join(lines)


GENERATED_NOTE = "// Generated by tools/make_compressed.py from the NX_ERROR_TEXT uses; do not edit.\n"


def gen_header(c):
    n = len(c.texts)
    out = [GENERATED_NOTE,
           "// Included by supervisor/shared/translate/translate.h.\n",
           "#pragma once\n\n",
           "#include <stddef.h>\n#include <stdint.h>\n\n",
           "struct compressed_string;\n\n",
           f"inline constexpr size_t nx_msg_count = {n};\n\n"]
    for k in range(n):
        out.append(f"extern const compressed_string nx_msg_{k};\n")
    out.append("\n// Every record, in the order of the sorted texts.\n")
    if n:
        out.append("inline constexpr const compressed_string *const nx_msg_table[] = {\n")
        out.append(_wrap([f"&nx_msg_{k}" for k in range(n)]) + "\n};\n\n")
    else:
        out.append("inline constexpr const compressed_string *const nx_msg_table[1] = {nullptr};\n\n")
    out.append("namespace nx_msg_detail {\n\n")
    out.append("// The sorted texts and their lengths; used only at compile time.\n")
    if n:
        out.append("inline constexpr const char *const texts[] = {\n")
        for t in c.texts:
            out.append(f"    {c_string(t)},\n")
        out.append("};\n")
        out.append("inline constexpr uint8_t lengths[] = {\n")
        out.append(_wrap([str(len(t)) for t in c.texts]) + "\n};\n\n")
    else:
        out.append("inline constexpr const char *const texts[1] = {\"\"};\n")
        out.append("inline constexpr uint8_t lengths[1] = {0};\n\n")
    out.append("""// Not constexpr: reaching it while evaluating nx_msg_index stops the
// compilation, so a text missing from the message set cannot build.
void error_text_missing_from_the_message_set_rerun_make_compressed();

// Bytewise comparison of a with the text k, like memcmp then length.
consteval int compare(const char *a, size_t alen, size_t k) {
    const char *b = texts[k];
    size_t blen = lengths[k];
    for (size_t i = 0; i < alen && i < blen; i++) {
        unsigned char x = (unsigned char)a[i];
        unsigned char y = (unsigned char)b[i];
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

consteval size_t find(const char *s, size_t len) {
    size_t lo = 0;
    size_t hi = nx_msg_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = compare(s, len, mid);
        if (c == 0) {
            return mid;
        }
        if (c < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    error_text_missing_from_the_message_set_rerun_make_compressed();
    return 0;
}

}  // namespace nx_msg_detail

// Index of the literal's text among the records; a compile error if absent.
template <size_t N>
consteval size_t nx_msg_index(const char (&s)[N]) {
    return nx_msg_detail::find(s, N - 1);
}
""")
    return "".join(out)


def _c_array(ctype, name, values, static=True):
    vals = [str(v) for v in values] or ["0"]
    size = max(1, len(values))
    prefix = "static " if static else ""
    return f"{prefix}const {ctype} {name}[{size}] = {{\n{_wrap(vals)}\n}};\n"


def gen_source(c):
    out = [GENERATED_NOTE, "\n#include \"supervisor/shared/translate/translate.h\"\n\n"]
    for k, (t, rec) in enumerate(zip(c.texts, c.records)):
        tail = ", ".join(f"0x{b:02x}" for b in rec[1:])
        out.append(f"// {c_comment_text(t)}\n")
        out.append(f"const compressed_string nx_msg_{k} = {{{rec[0]}, {{{tail}}}}};\n")
    out.append("\n")
    out.append(_c_array("uint8_t", "class_map", c.class_map))
    out.append(_c_array("uint8_t", "code_lengths", c.lengths))
    out.append(_c_array("uint16_t", "values_offset", c.values_offset))
    out.append(_c_array("uint8_t", "values", c.values))
    out.append(_c_array("uint8_t", "wlencount", c.wlencount))
    words = b"".join(c.words)
    out.append("// " + " ".join(c_comment_text(w) for w in c.words) + "\n" if c.words else "")
    out.append(_c_array("uint8_t", "words", list(words)))
    out.append(f"""
const nx_msg_tables_t nx_msg_tables = {{
    class_map, code_lengths, values_offset, values, wlencount, words, {c.n_tables},
}};
""")
    return "".join(out)


def gen_test_source(c):
    out = [GENERATED_NOTE, "// Linked only into the tests: the plain text of every record.\n\n",
           "#include \"supervisor/shared/translate/translate.h\"\n\n"]
    out.append("const nx_msg_plain_t nx_msg_plain[] = {\n")
    for k, t in enumerate(c.texts):
        out.append(f"    {{&nx_msg_{k}, {c_string(t)}, {len(t)}, {len(c.records[k])}}},\n")
    if not c.texts:
        out.append("    {nullptr, \"\", 0, 0},\n")
    out.append("};\n")
    return "".join(out)


def statistics(c):
    plain = sum(len(t) for t in c.texts)
    recs = c.record_bytes()
    tables = c.table_bytes()
    n_q = sum(1 for toks in c.tokens for tok in toks if tok[2] == SYM_QSTR)
    n_w = sum(1 for toks in c.tokens for tok in toks if SYM_WORD0 <= tok[2] < SYM_WORD0 + MAX_WORDS)
    return {
        "messages": len(c.texts),
        "plain_bytes": plain,
        "plain_with_nul": plain + len(c.texts),
        "record_bytes": recs,
        "table_bytes": tables,
        "words": len(c.words),
        "word_uses": n_w,
        "qstr_uses": n_q,
        "tables": c.n_tables,
        "class_map": list(c.class_map),
    }
