#!/usr/bin/env python3
"""The loader of compiled-module files and the import of them.

    tests/nxb/test_nxb_files.py NIMBEX NXB_CROSS

Files are written by nxb-cross, taken apart with a model of the format
below, changed and put together again: a file from another format version
or with machine code is refused with its message; truncation, overflowing
and oversized counts, nesting, unknown kinds, bad texts and every kind of
bytecode operand out of its table end in ValueError (never a crash, a hang
or another exception). Import finds name.nxb beside the sources with the
source winning, packages work from compiled files, and a module whose file
is refused is left out of sys.modules.
"""
import os
import subprocess
import sys
import tempfile
import unittest

NIMBEX = NXB_CROSS = None
INCOMPATIBLE = "ValueError: incompatible .nxb file"


def uint(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


class Reader:
    def __init__(self, data, pos=0):
        self.d, self.pos = data, pos

    def byte(self):
        b = self.d[self.pos]
        self.pos += 1
        return b

    def uint(self):
        v = 0
        while True:
            b = self.byte()
            v = (v << 7) | (b & 0x7F)
            if not b & 0x80:
                return v

    def take(self, n):
        s = self.d[self.pos:self.pos + n]
        self.pos += n
        return s


class Nxb:
    """A file taken apart: header, qstr entries, constants and the tree of
    functions, each entry kept as its bytes."""

    def __init__(self, data):
        r = Reader(data)
        self.header = bytearray(r.take(4))
        n_qstr, n_obj = r.uint(), r.uint()
        self.qstrs = []
        for _ in range(n_qstr):
            start = r.pos
            v = r.uint()
            if not v & 1:
                r.take((v >> 1) + 1)
            self.qstrs.append(data[start:r.pos])
        self.objs = []
        for _ in range(n_obj):
            start = r.pos
            self._skip_obj(r)
            self.objs.append(data[start:r.pos])
        self.code = self._raw_code(r)
        assert r.pos == len(data)

    def _skip_obj(self, r):
        t = r.byte()
        if t in (5, 6):
            r.take(r.uint() + 1)
        elif t in (7, 8, 9):
            r.take(r.uint())
        elif t == 10:
            for _ in range(r.uint()):
                self._skip_obj(r)

    def _raw_code(self, r):
        kind_len = r.uint()
        fun = bytearray(r.take(kind_len >> 3))
        children = []
        if kind_len & 4:
            children = [self._raw_code(r) for _ in range(r.uint())]
        return [fun, children]

    def _put_code(self, rc):
        fun, children = rc
        out = uint(len(fun) << 3 | (4 if children else 0)) + bytes(fun)
        if children:
            out += uint(len(children)) + b"".join(self._put_code(c) for c in children)
        return out

    def bytes(self):
        return (bytes(self.header) + uint(len(self.qstrs)) + uint(len(self.objs)) + b"".join(self.qstrs) +
                b"".join(self.objs) + self._put_code(self.code))


def uint_n(v, n):
    """v as an unsigned number of exactly n bytes (leading zero groups)."""
    b = uint(v)
    assert len(b) <= n
    return b"\x80" * (n - len(b)) + b


def sig_len(fun):
    n = 1
    while fun[n - 1] & 0x80:
        n += 1
    return n


def sig_decode(fun):
    """[S, E, F, A, K, D] of a function's signature."""
    z = fun[0]
    S, E, F, A, K, D = (z >> 3) & 0xF, (z >> 2) & 1, 0, z & 3, 0, 0
    n, i = 0, 1
    while z & 0x80:
        z = fun[i]
        i += 1
        F |= ((z >> 6) & 1) << n
        S |= ((z >> 4) & 3) << (4 + 2 * n)
        K |= ((z >> 3) & 1) << n
        A |= ((z >> 2) & 1) << (2 + n)
        E |= ((z >> 1) & 1) << (1 + n)
        D |= (z & 1) << n
        n += 1
    return [S, E, F, A, K, D]


def sig_encode(S, E, F, A, K, D):
    out = []
    z = ((S & 0xF) << 3) | ((E & 1) << 2) | (A & 3)
    S, E, A = S >> 4, E >> 1, A >> 2
    while S or E or F or A or K or D:
        out.append(z | 0x80)
        z = ((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) | ((E & 1) << 1) | (D & 1)
        S, E, F, A, K, D = S >> 2, E >> 1, F >> 1, A >> 1, K >> 1, D >> 1
    out.append(z)
    return bytes(out)


def with_sig(fun, **change):
    """fun with fields of its signature changed (S = n_state - 1, E = exception blocks)."""
    names = ["S", "E", "F", "A", "K", "D"]
    values = dict(zip(names, sig_decode(fun)))
    values.update(change)
    fun[:sig_len(fun)] = sig_encode(*(values[n] for n in names))


def prelude(fun):
    """(offset of the first instruction, n_state) of a function's data."""
    r = Reader(fun)
    z = r.byte()
    s = (z >> 3) & 0xF
    n = 0
    while z & 0x80:
        z = r.byte()
        s |= ((z >> 4) & 3) << (4 + 2 * n)
        n += 1
    z = r.byte()
    n_info, n_cell, n = (z >> 1) & 0x3F, z & 1, 1
    while z & 0x80:
        z = r.byte()
        n_info |= ((z >> 1) & 0x3F) << (6 * n)
        n_cell |= (z & 1) << n
        n += 1
    return r.pos + n_info + n_cell, s + 1


def instructions(fun):
    """(offset, opcode, operand offset, end) of each instruction."""
    pos, _ = prelude(fun)
    out = []
    while pos < len(fun):
        op = fun[pos]
        p = pos + 1
        fmt = (0x3A4 >> (2 * (op >> 4))) & 3
        if fmt in (1, 2):
            while fun[p] & 0x80:
                p += 1
            p += 1
        elif fmt == 3:
            p += 2 if fun[p] & 0x80 else 1
        if (op & 0x9E) == 0:
            p += 1
        out.append((pos, op, pos + 1, p))
        pos = p
    return out


def run(args, cwd, timeout=60):
    p = subprocess.run([NIMBEX] + args, cwd=cwd, capture_output=True, timeout=timeout)
    if p.returncode < 0:
        raise AssertionError("nimbex died with signal %d on %r" % (-p.returncode, args))
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


SOURCE = '''\
import sys
def f(a, b=2, *c, d=4, **e):
    return a + b + d, c, e
class A:
    def m(self, x):
        total = 0
        for i in range(x):
            total += i
        return total
consts = (1, (2.5, b'', 'h\\xe9llo', None, ...), -3, 10**30, 1.5j, b'raw')
try:
    raise KeyError('k')
except KeyError as err:
    caught = repr(err)
print(f(1, 2, 3, d=5, z=6), A().m(5), consts, caught, __name__)
'''
EXPECTED = ("(8, (3,), {'z': 6}) 10 (1, (2.5, b'', 'h\xe9llo', None, Ellipsis), -3, "
            "1000000000000000000000000000000, 1.5j, b'raw') KeyError('k',) __main__\n")


class NxbTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="nxb_files_")
        cls.dir = cls.tmp.name
        with open(os.path.join(cls.dir, "prog.py"), "w") as f:
            f.write(SOURCE)
        subprocess.run([NXB_CROSS, "prog.py"], cwd=cls.dir, check=True)
        with open(os.path.join(cls.dir, "prog.nxb"), "rb") as f:
            cls.good = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def load(self, data, name="case.nxb"):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return run([name], self.dir)

    def assert_refused(self, data, message=INCOMPATIBLE):
        rc, out, err = self.load(data)
        self.assertEqual((rc, out, err.strip().splitlines()[-1:]), (1, "", [message]), data[:40])

    def test_written_file_runs_like_its_source(self):
        self.assertEqual(self.load(self.good), (0, EXPECTED, ""))
        self.assertEqual(run(["prog.py"], self.dir), (0, EXPECTED, ""))
        # Written without -o beside the source, and with it.
        subprocess.run([NXB_CROSS, "prog.py", "-o", "other.nxb"], cwd=self.dir, check=True)
        with open(os.path.join(self.dir, "other.nxb"), "rb") as f:
            self.assertEqual(f.read(), self.good)

    def test_header(self):
        good = bytearray(self.good)
        cases = [
            (b"N", 0, "ValueError: Nimbex .nxb file; use Korvane nxb-cross"),
            (b"X", 0, INCOMPATIBLE),
            (bytes([5]), 1, INCOMPATIBLE),   # an older format version
            (bytes([7]), 1, INCOMPATIBLE),   # a future one
            (bytes([3 | 1 << 2]), 2, "ValueError: native code in .nxb unsupported"),
            (bytes([3 | 0x20 << 2]), 2, "ValueError: native code in .nxb unsupported"),
            (bytes([2 | 1 << 2]), 2, INCOMPATIBLE),  # machine code of another sub-version
            (bytes([3 | 0x40]), 2, INCOMPATIBLE),   # architecture flags
            (bytes([0]), 2, None),                  # no machine code: the sub-version is not examined
            (bytes([32]), 3, INCOMPATIBLE),         # wider small ints than this build's
            (bytes([16]), 3, None),
        ]
        for value, offset, message in cases:
            data = bytearray(good)
            data[offset:offset + 1] = value
            with self.subTest(offset=offset, value=value):
                if message is None:
                    self.assertEqual(self.load(bytes(data))[:2], (0, EXPECTED))
                else:
                    self.assert_refused(bytes(data), message)

    def test_every_truncation_is_refused(self):
        for n in range(len(self.good)):
            with self.subTest(length=n):
                self.assert_refused(self.good[:n])

    def test_table_entries(self):
        m = Nxb(self.good)
        bad = [
            ("no qstr at all", lambda m: setattr(m, "qstrs", [])),
            ("static qstr 216 is the last", lambda m: m.qstrs.__setitem__(1, uint(216 << 1 | 1)), None),
            ("static qstr 217", lambda m: m.qstrs.__setitem__(1, uint(217 << 1 | 1))),
            ("static qstr 2**31", lambda m: m.qstrs.__setitem__(1, uint((1 << 31) | 1))),
            ("qstr of 256 bytes", lambda m: m.qstrs.__setitem__(1, uint(256 << 1) + b"a" * 256 + b"\0")),
            ("qstr not UTF-8", lambda m: m.qstrs.__setitem__(1, uint(2 << 1) + b"\xc3(\0")),
            ("a number of six bytes", lambda m: m.qstrs.__setitem__(1, b"\x80\x80\x80\x80\x80\x02")),
            ("a number beyond 32 bits", lambda m: m.qstrs.__setitem__(1, b"\x9f\xff\xff\xff\x7e")),
            ("function-table object", lambda m: m.objs.__setitem__(0, b"\x00")),
            ("object type 11", lambda m: m.objs.__setitem__(0, b"\x0b")),
            ("object type 255", lambda m: m.objs.__setitem__(0, b"\xff")),
            ("str not UTF-8", lambda m: m.objs.__setitem__(0, b"\x05\x02\xc3(\0"), "UnicodeError"),
            ("int text", lambda m: m.objs.__setitem__(0, b"\x07\x031x2"), "ValueError: invalid syntax for integer with base 10"),
            ("float text", lambda m: m.objs.__setitem__(0, b"\x08\x02zz"), "ValueError: invalid syntax for number"),
            ("tuple nested 47 deep loads", lambda m: m.objs.__setitem__(0, b"\x0a\x01" * 47 + b"\x0a\x00"), None),
            ("tuple nested 200 deep", lambda m: m.objs.__setitem__(0, b"\x0a\x01" * 200 + b"\x01")),
        ]
        for case in bad:
            name, change = case[0], case[1]
            message = case[2] if len(case) > 2 else INCOMPATIBLE
            data = Nxb(self.good)
            change(data)
            with self.subTest(name):
                if message is None:
                    self.assertEqual(self.load(data.bytes())[0], 0)
                else:
                    rc, out, err = self.load(data.bytes())
                    self.assertEqual(rc, 1)
                    self.assertTrue(err.strip().splitlines()[-1].startswith(message), err)
        self.assertGreater(len(m.objs), 0)

    def test_counts_larger_than_the_file(self):
        m = Nxb(self.good)
        head = bytes(m.header)
        rest = b"".join(m.qstrs) + b"".join(m.objs)
        cases = [
            head + uint(0xFFFF0) + uint(len(m.objs)) + rest,           # qstrs
            head + uint(len(m.qstrs)) + uint(0xFFFFFFF) + rest,        # objects
            head + uint(1) + uint(1) + m.qstrs[0] + b"\x0a" + uint(0x3FFFFFFF),  # tuple items
            head + uint(1) + uint(1) + m.qstrs[0] + b"\x05" + uint(0x7FFFFFFF) + b"abc",  # str length
            head + uint(1) + uint(1) + m.qstrs[0] + b"\x06" + uint(0xFFFFFFFF) + b"abc",  # bytes length
            head + uint(1) + uint(0) + m.qstrs[0] + uint(0xFFFFFFF8),  # function data length
            head + uint(1) + uint(0) + m.qstrs[0] + uint(0x1FFFFFFC) + b"\x00",
        ]
        for data in cases:
            with self.subTest(data=data[:24]):
                rc, out, err = self.load(data)
                last = err.strip().splitlines()[-1]
                self.assertEqual(rc, 1)
                self.assertTrue(last == INCOMPATIBLE or last.startswith("MemoryError"), last)

    def test_functions_nested_too_deep(self):
        deep = "def f0():\n"
        for i in range(1, 60):
            deep += "    " * i + "def f%d():\n" % i
        deep += "    " * 60 + "return 1\n"
        with open(os.path.join(self.dir, "deep.py"), "w") as f:
            f.write(deep + "print('deep ok')\n")
        # nxb-cross does not write what the loader would refuse; a file made
        # so by hand is refused.
        p = subprocess.run([NXB_CROSS, "deep.py"], cwd=self.dir, capture_output=True)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"nested deeper", p.stderr)
        with open(os.path.join(self.dir, "nest.py"), "w") as f:
            f.write("def g():\n    def h():\n        return 1\n    return h\n")
        subprocess.run([NXB_CROSS, "nest.py"], cwd=self.dir, check=True)
        with open(os.path.join(self.dir, "nest.nxb"), "rb") as f:
            m = Nxb(f.read())
        g, h = m.code[1][0][0], m.code[1][0][1][0][0]
        for levels, refused in ((20, False), (60, True)):
            tree = [bytearray(h), []]
            for _ in range(levels):
                tree = [bytearray(g), [tree]]  # each level makes its one child
            m.code = tree
            with self.subTest(levels=levels):
                if refused:
                    self.assert_refused(m.bytes())
                else:
                    self.assertEqual(self.load(m.bytes()), (0, "", ""))
        shallow = "def f0():\n" + "".join("    " * i + "def f%d():\n" % i for i in range(1, 20))
        with open(os.path.join(self.dir, "shallow.py"), "w") as f:
            f.write(shallow + "    " * 20 + "return 1\nprint('shallow ok')\n")
        subprocess.run([NXB_CROSS, "shallow.py"], cwd=self.dir, check=True)
        self.assertEqual(run(["shallow.nxb"], self.dir)[:2], (0, "shallow ok\n"))

    def test_structure_of_function_data(self):
        m = Nxb(self.good)
        # The signature model reads and writes the signature as it is.
        for rc in self._functions(m.code):
            f = bytearray(rc[0])
            with_sig(f)
            self.assertEqual(f, rc[0])
        self.assertGreater(sig_decode(m.code[0])[1], 0)
        fun = m.code[0]
        start, n_state = prelude(fun)
        cases = [
            ("empty function data", lambda f: f.__delitem__(slice(0, None))),
            ("signature runs off the end", lambda f: f.__setitem__(slice(0, None), b"\x80\x80")),
            ("code info past the end", lambda f: f.__setitem__(slice(sig_len(f), sig_len(f) + 1), b"\xfe\x7f")),
            ("a cell outside the frame", lambda f: f.__setitem__(slice(sig_len(f), sig_len(f) + 1),
                                                                 bytes([f[sig_len(f)] | 1]) + b"")),
            ("no instruction", lambda f: f.__delitem__(slice(start, None))),
            ("last instruction falls through", lambda f: f.__setitem__(len(f) - 1, 0x59)),
            ("invalid opcode", lambda f: f.__setitem__(len(f) - 1, 0x61)),
            ("value stack underflow", lambda f: f.__setitem__(slice(len(f) - 2, None), b"\x59\x63")),
            ("value stack past the frame", lambda f: with_sig(f, S=0)),
            ("more exception blocks than the frame holds", lambda f: with_sig(f, E=sig_decode(f)[1] - 1)),
            ("more defaults than parameters", lambda f: f.__setitem__(slice(0, 1), bytes([0x80 | (f[0] & 0x7F), 0x01]))),
        ]
        for name, change in cases:
            data = Nxb(self.good)
            change(data.code[0])
            with self.subTest(name):
                self.assert_refused(data.bytes())

    def test_operands_outside_their_tables(self):
        # Each operand is replaced by the first index past its table, in as
        # many bytes as before, so that nothing else moves.
        m = Nxb(self.good)
        limits = {1: len(m.qstrs)}
        seen = set()
        for rc in self._functions(m.code):
            for pos, op, opnd, end in instructions(rc[0]):
                fmt = (0x3A4 >> (2 * (op >> 4))) & 3
                if fmt == 1:
                    kind, bad = "qstr", len(m.qstrs)
                elif op == 0x23:
                    kind, bad = "obj", len(m.objs)
                elif op in (0x20, 0x21, 0x32, 0x33):
                    kind, bad = "child", len(rc[1])
                elif op in (0x24, 0x26, 0x25, 0x27):
                    kind, bad = "local", prelude(rc[0])[1]
                else:
                    continue
                n = end - opnd - (1 if (op & 0x9E) == 0 else 0)
                if kind in seen or len(uint(bad)) > n:
                    continue
                seen.add(kind)
                data = Nxb(self.good)
                fun = next(f for f in self._functions(data.code) if f[0] == rc[0])[0]
                # A good index first: the same file loads.
                fun[opnd:opnd + n] = uint_n(bad - 1, n)
                self.assertEqual(self.load(data.bytes())[0] in (0, 1), True)
                fun[opnd:opnd + n] = uint_n(bad, n)
                with self.subTest(kind, op=hex(op)):
                    self.assert_refused(data.bytes())
        self.assertTrue({"qstr", "obj", "child"} <= seen, seen)
        del limits

    def test_numbers_longer_than_five_bytes(self):
        data = Nxb(self.good)
        for pos, op, opnd, end in instructions(data.code[0]):
            if (0x3A4 >> (2 * (op >> 4))) & 3 == 1:
                data.code[0][opnd:end] = b"\x80" * 5 + data.code[0][opnd:end]
                self.assert_refused(data.bytes())
                return
        self.fail("no qstr operand")

    def test_jumps_outside_the_code(self):
        # Each jump aimed just before the first instruction and just past
        # the last, where its form can say so.
        done = set()
        for rc in self._functions(Nxb(self.good).code):
            fun = rc[0]
            start, _ = prelude(fun)
            for pos, op, opnd, end in instructions(fun):
                if (0x3A4 >> (2 * (op >> 4))) & 3 != 3:
                    continue
                is_long = fun[opnd] & 0x80
                after = opnd + (2 if is_long else 1)
                for target in (start - 1, len(fun)):
                    rel = target - after
                    signed = op <= 0x44
                    if is_long:
                        raw = rel + (0x4000 if signed else 0)
                        enc = bytes([0x80 | (raw & 0x7F), raw >> 7]) if 0 <= raw <= 0x7FFF else None
                    else:
                        raw = rel + (0x40 if signed else 0)
                        enc = bytes([raw]) if 0 <= raw <= 0x7F else None
                    if enc is None or (op, target == start - 1) in done:
                        continue
                    done.add((op, target == start - 1))
                    data = Nxb(self.good)
                    f = next(x for x in self._functions(data.code) if x[0] == fun)[0]
                    f[opnd:after] = enc
                    with self.subTest(op=hex(op), target=target):
                        self.assert_refused(data.bytes())
        self.assertTrue(len(done) >= 3, done)

    def test_jump_into_an_instruction(self):
        # A jump aimed at the operand of an instruction, not at its start.
        for rc in self._functions(Nxb(self.good).code):
            fun = rc[0]
            ins = instructions(fun)
            for pos, op, opnd, end in ins:
                if (0x3A4 >> (2 * (op >> 4))) & 3 != 3 or op == 0x40 or fun[opnd] & 0x80:
                    continue
                for pos2, op2, opnd2, end2 in ins:
                    rel = opnd2 - end
                    raw = rel + (0x40 if op <= 0x44 else 0)
                    if end2 - pos2 > 1 and 0 <= raw <= 0x7F:
                        data = Nxb(self.good)
                        f = next(x for x in self._functions(data.code) if x[0] == fun)[0]
                        f[opnd] = raw
                        self.assert_refused(data.bytes())
                        return
        self.fail("no short jump found")

    def test_one_byte_local_forms_within_the_frame(self):
        # LOAD_FAST_MULTI / STORE_FAST_MULTI name the local in the opcode.
        found = 0
        for rc in self._functions(Nxb(self.good).code):
            _, n_state = prelude(rc[0])
            for pos, op, opnd, end in instructions(rc[0]):
                if 0xB0 <= op <= 0xCF and n_state < 16:
                    data = Nxb(self.good)
                    f = next(x for x in self._functions(data.code) if x[0] == rc[0])[0]
                    f[pos] = (op & 0xF0) + n_state
                    self.assert_refused(data.bytes())
                    f[pos] = (op & 0xF0) + n_state - 1
                    self.assertIn(self.load(data.bytes())[0], (0, 1))
                    found += 1
                    break
        self.assertGreater(found, 0)

    def _functions(self, rc):
        yield rc
        for c in rc[1]:
            yield from self._functions(c)

    def test_import_rules(self):
        d = tempfile.mkdtemp(dir=self.dir)
        files = {
            "compiled.py": "print('compiled module', __name__)\nvalue = 42\n",
            "pkg/__init__.py": "print('pkg init')\n",
            "pkg/sub.py": "print('pkg.sub', __name__)\nfrom . import sibling\n",
            "pkg/sibling.py": "print('sibling')\n",
            "both.py": "print('compiled both')\n",
            "raises.py": "import sys\nprint('raising')\nraise KeyError('at import')\n",
        }
        for name, text in files.items():
            path = os.path.join(d, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            subprocess.run([NXB_CROSS, name], cwd=d, check=True)
            if name != "both.py":
                os.remove(path)
        with open(os.path.join(d, "both.py"), "w") as f:
            f.write("print('source both')\n")
        bad = bytearray(self.good)
        bad[1] = 7
        with open(os.path.join(d, "future.nxb"), "wb") as f:
            f.write(bad)
        with open(os.path.join(d, "main.py"), "w") as f:
            f.write(
                "import sys\n"
                "import compiled\n"
                "print(compiled.value, compiled.__file__)\n"
                "import pkg.sub\n"
                "print(sorted(k for k in sys.modules if k.startswith('pkg')))\n"
                "import both\n"
                "for name in ('future', 'raises'):\n"
                "    try:\n"
                "        __import__(name)\n"
                "    except Exception as e:\n"
                "        print(name, type(e).__name__, e, name in sys.modules)\n"
                "import compiled as again\n"
                "print(again is compiled)\n")
        rc, out, err = run(["main.py"], d)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "compiled module compiled\n42 compiled.nxb\npkg init\npkg.sub pkg.sub\nsibling\n"
                              "['pkg', 'pkg.sibling', 'pkg.sub']\nsource both\n"
                              "future ValueError incompatible .nxb file False\n"
                              "raising\nraises KeyError at import False\nTrue\n")

    def test_cross_compiler_errors(self):
        with open(os.path.join(self.dir, "broken.py"), "w") as f:
            f.write("def f(:\n")
        p = subprocess.run([NXB_CROSS, "broken.py"], cwd=self.dir, capture_output=True)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"SyntaxError", p.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "broken.nxb")))
        self.assertEqual(subprocess.run([NXB_CROSS], capture_output=True).returncode, 2)
        self.assertEqual(subprocess.run([NXB_CROSS, "missing.py"], cwd=self.dir, capture_output=True).returncode, 2)


if __name__ == "__main__":
    NIMBEX, NXB_CROSS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=1)
