"""Tests of the message compressor (tools/make_compressed.py, tools/compress_lib.py).

Run: python3 -m unittest discover -s tests/tools
"""

import heapq
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, TOOLS)

import compress_lib as cl  # noqa: E402

# A small stand-in for the generated qstrs.json: the first entries of the
# static pool and a few names.
QSTRS = ["", "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__",
         "ValueError", "TypeError", "RuntimeError", "object", "argument", "index",
         "int", "str", "bytes", "value", "length", "format", "attribute", "keyword"]

MESSAGES = [
    "",
    "%q in use",
    "%q index out of range",
    "%q must be of type %q, not %q",
    "%q must be %d-%d",
    "'%q' object isn't callable",
    "'%q' object isn't iterable",
    "'%s' object has no attribute '%q'",
    "can't convert %s to int",
    "can't convert %s to float",
    "argument has wrong type",
    "function missing required keyword argument '%q'",
    "function got multiple values for argument '%q'",
    "unexpected keyword argument '%q'",
    "keyword argument must be a string",
    "Object has been deinitialized and can no longer be used. Create a new object.",
    "Function requires lock",
    "\r\nCode done running.\r\n",
    "soft reboot\r\n",
    "[truncated due to length]",
    "bytes value out of range",
    "invalid format specifier",
    "attribute name must be a str",
    "Tama\u00f1o inv\u00f3lido \u00ff",
    "Valor m\u00ednimo",
    "RuntimeError: %q",
    "A",
    "x" * 255,
]
TEXTS = [m.encode("utf-8") for m in MESSAGES]


def c_source(texts):
    """A C++ file using every text with NX_ERROR_TEXT."""
    lines = ["#define NX_ERROR_TEXT(s) (nx_msg_table[nx_msg_index(s)])"]
    for k, t in enumerate(texts):
        lines.append(f"const compressed_string *m{k} = NX_ERROR_TEXT({cl.c_string(t)});")
    return "\n".join(lines) + "\n"


def huffman_cost(freqs):
    """Total bits of an unrestricted Huffman code, for comparison."""
    if len(freqs) < 2:
        return sum(freqs.values())
    heap = list(freqs.values())
    heapq.heapify(heap)
    total = 0
    while len(heap) > 1:
        a = heapq.heappop(heap)
        b = heapq.heappop(heap)
        total += a + b
        heapq.heappush(heap, a + b)
    return total


class ScanTest(unittest.TestCase):
    def scan(self, src):
        return [t for t, _ in cl.scan_source(src.encode("utf-8"), "x.cpp")]

    def test_finds_texts_and_decodes_escapes(self):
        cases = [
            ('f(NX_ERROR_TEXT("plain"));', [b"plain"]),
            ('NX_ERROR_TEXT( "spaced" )', [b"spaced"]),
            ('NX_ERROR_TEXT(\n    "next line")', [b"next line"]),
            (r'NX_ERROR_TEXT("a\nb\rc\td")', [b"a\nb\rc\td"]),
            (r'NX_ERROR_TEXT("q\"q\\q\'q")', [b"q\"q\\q'q"]),
            (r'NX_ERROR_TEXT("\x41\x7e\101\0627")', [b"A~A27"]),
            (r'NX_ERROR_TEXT("\u00ed")', ["\u00ed".encode()]),
            ('NX_ERROR_TEXT("raw \u00f1 UTF-8")', ["raw \u00f1 UTF-8".encode()]),
            ('NX_ERROR_TEXT("")', [b""]),
            ('NX_ERROR_TEXT("a"); NX_ERROR_TEXT("b")', [b"a", b"b"]),
            ('NX_ERROR_TEXT(/* why */ "commented")', [b"commented"]),
        ]
        for src, want in cases:
            with self.subTest(src=src):
                self.assertEqual(self.scan(src), want)

    def test_ignores_uses_that_are_not_uses(self):
        cases = [
            '#define NX_ERROR_TEXT(s) (nx_msg_table[nx_msg_index(s)])',
            '  #  define NX_ERROR_TEXT(s) \\\n    (nx_msg_table[nx_msg_index(s)])',
            '// NX_ERROR_TEXT("in a comment")',
            '/* NX_ERROR_TEXT("in a block\ncomment") */',
            'const char *s = "NX_ERROR_TEXT(\\"in a string\\")";',
            'char c = \'"\'; int n = 1\'000\'000;',
            'auto r = R"x(NX_ERROR_TEXT("raw"))x";',
            '#ifdef NX_ERROR_TEXT\n#endif',
            'MY_NX_ERROR_TEXT("other macro")',
        ]
        for src in cases:
            with self.subTest(src=src):
                self.assertEqual(self.scan(src), [])

    def test_line_numbers(self):
        src = '/* one\ntwo */\n"a\\\nb";\nNX_ERROR_TEXT("here")'
        self.assertEqual(cl.scan_source(src.encode(), "x.cpp"), [(b"here", 5)])

    def test_rejects_what_is_not_one_plain_literal(self):
        cases = [
            'NX_ERROR_TEXT(name)',
            'NX_ERROR_TEXT("a" "b")',
            'NX_ERROR_TEXT(u8"prefixed")',
            'NX_ERROR_TEXT("unterminated)\n',
            r'NX_ERROR_TEXT("bad \q escape")',
            r'NX_ERROR_TEXT("\x141")',
        ]
        for src in cases:
            with self.subTest(src=src):
                with self.assertRaises(cl.EncodeError) as cm:
                    cl.scan_source(src.encode(), "x.cpp")
                self.assertIn("x.cpp:1", str(cm.exception))


class CheckTextTest(unittest.TestCase):
    def test_accepted(self):
        for t in ["", "x" * 255, "\x02\x7f", "\u00ed\u00ff", "%q: %s\r\n"]:
            with self.subTest(t=t):
                cl.check_text(t.encode("utf-8"))

    def test_rejected_with_the_text_named(self):
        cases = [
            (b"y" * 256, "256 bytes"),
            (b"a\x01b", "U+0001"),
            ("caf\u00e9".encode(), "U+00E9"),
            ("\u00ec".encode(), "U+00EC"),
            ("\u0100".encode(), "U+0100"),
            ("\u20ac".encode(), "U+20AC"),
            (b"bad \xff utf-8", "not valid UTF-8"),
        ]
        for text, why in cases:
            with self.subTest(text=text):
                with self.assertRaises(cl.EncodeError) as cm:
                    cl.check_text(text, "x.cpp:3")
                msg = str(cm.exception)
                self.assertIn(why, msg)
                self.assertIn("x.cpp:3", msg)
                self.assertIn(cl.show(text)[:20], msg)


class CodeTest(unittest.TestCase):
    def check_code(self, freqs, max_len):
        lens = cl.limited_code_lengths(freqs, max_len)
        self.assertEqual(set(lens), set(freqs))
        self.assertLessEqual(max(lens.values()), max_len)
        if len(freqs) > 1:
            self.assertEqual(sum(2.0 ** -ln for ln in lens.values()), 1.0)
        return lens

    def test_unrestricted_cases_are_optimal(self):
        cases = [
            {1: 5, 2: 5},
            {1: 1, 2: 2, 3: 4, 4: 8},
            {s: (s * 7919) % 101 + 1 for s in range(2, 150)},
        ]
        for freqs in cases:
            lens = self.check_code(freqs, 13)
            self.assertEqual(sum(freqs[s] * lens[s] for s in freqs), huffman_cost(freqs))

    def test_length_limit_binds(self):
        # Fibonacci weights make an unrestricted code 29 bits deep
        fib = [1, 1]
        while len(fib) < 30:
            fib.append(fib[-1] + fib[-2])
        freqs = {s + 2: w for s, w in enumerate(fib)}
        lens = self.check_code(freqs, 13)
        self.assertEqual(max(lens.values()), 13)
        self.check_code(freqs, 5)

    def test_single_symbol_and_canonical_order(self):
        self.assertEqual(cl.limited_code_lengths({65: 3}), {65: 1})
        counts, order, codes = cl.canonical_table({66: 2, 65: 2, 67: 1})
        self.assertEqual(counts[:3], [1, 2, 0])
        self.assertEqual(order, [67, 65, 66])
        self.assertEqual(codes, {67: (0, 1), 65: (2, 2), 66: (3, 2)})


class CompressTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = cl.compress(TEXTS, QSTRS)

    def test_every_record_round_trips(self):
        blob = b"".join(self.c.words)
        self.assertEqual(sorted(set(TEXTS)), self.c.texts)
        for text, rec in zip(self.c.texts, self.c.records):
            self.assertEqual(rec[0], len(text))
            got = cl.decode(rec, self.c.class_map, self.c.lengths, self.c.values_offset, self.c.values,
                            self.c.wlencount, blob, QSTRS)
            self.assertEqual(got, text)

    def test_tables_are_within_the_format(self):
        c = self.c
        self.assertEqual(len(c.class_map), 7)
        self.assertEqual(len(c.lengths), 13 * c.n_tables)
        self.assertEqual(len(c.wlencount), 10)
        self.assertLessEqual(sum(c.wlencount), 109)
        self.assertTrue(all(2 <= len(w) <= 11 for w in c.words))
        self.assertTrue(all(2 <= b < 0x80 for w in c.words for b in w))
        self.assertEqual([len(w) for w in c.words], sorted(len(w) for w in c.words))
        for toks in c.tokens:
            for _, _, sym, q in toks:
                if sym == cl.SYM_QSTR:
                    self.assertTrue(2 <= q < 2048)

    def test_uses_words_and_qstrs_and_compresses(self):
        st = cl.statistics(self.c)
        self.assertGreater(st["word_uses"], 0)
        self.assertGreater(st["qstr_uses"], 0)
        self.assertLess(st["record_bytes"], 0.7 * st["plain_with_nul"])

    def test_verify_catches_a_bad_record(self):
        c = cl.compress(TEXTS[:8], QSTRS)
        k = max(range(len(c.texts)), key=lambda i: len(c.texts[i]))
        rec = bytearray(c.records[k])
        rec[1] ^= 0x80
        c.records[k] = bytes(rec)
        with self.assertRaises(cl.EncodeError) as cm:
            cl.verify(c)
        self.assertIn(cl.show(c.texts[k])[:20], str(cm.exception))

    def test_empty_set(self):
        c = cl.compress([], QSTRS)
        self.assertEqual(c.records, [])
        self.assertIn("nx_msg_table[1]", cl.gen_header(c))


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.qstrs = os.path.join(self.dir, "qstrs.json")
        with open(self.qstrs, "w") as f:
            json.dump(QSTRS, f)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_tool(self, texts, out="out", seed="0"):
        src = os.path.join(self.dir, "a.cpp")
        with open(src, "w", encoding="utf-8") as f:
            f.write(c_source(texts))
        lst = os.path.join(self.dir, "sources.txt")
        with open(lst, "w") as f:
            f.write(src + "\n")
        o = os.path.join(self.dir, out)
        paths = [os.path.join(o, "genhdr", "compressed.generated.h"), os.path.join(o, "data.cpp"),
                 os.path.join(o, "texts_test.cpp")]
        env = dict(os.environ, PYTHONHASHSEED=seed)
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "make_compressed.py"), "--qstrs", self.qstrs,
                            "--sources-file", lst, "--header", paths[0], "--source", paths[1],
                            "--test-source", paths[2]], capture_output=True, text=True, env=env)
        return r, paths

    def test_output_is_deterministic_and_rewritten_only_on_change(self):
        r, paths = self.run_tool(TEXTS, "a", seed="1")
        self.assertEqual(r.returncode, 0, r.stderr)
        r2, paths2 = self.run_tool(list(reversed(TEXTS)), "b", seed="2")
        self.assertEqual(r2.returncode, 0, r2.stderr)
        for p, q in zip(paths, paths2):
            with open(p, "rb") as f1, open(q, "rb") as f2:
                self.assertEqual(f1.read(), f2.read(), os.path.basename(p))
        for p in paths:
            os.utime(p, (1, 1))
        r3, _ = self.run_tool(TEXTS, "a", seed="3")
        self.assertEqual(r3.returncode, 0, r3.stderr)
        for p in paths:
            self.assertEqual(os.stat(p).st_mtime, 1, os.path.basename(p))

    def test_fails_loudly_naming_the_text(self):
        cases = [
            ([b"fine", b"z" * 256], "256 bytes"),
            ([b"fine", "\u20ac 5".encode()], "U+20AC"),
        ]
        for texts, why in cases:
            with self.subTest(why=why):
                r, paths = self.run_tool(texts)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(why, r.stderr)
                self.assertIn("a.cpp:3", r.stderr)
                self.assertFalse(any(os.path.exists(p) for p in paths))


@unittest.skipUnless(shutil.which("g++"), "needs g++")
class GeneratedHeaderTest(unittest.TestCase):
    """The generated header compiles and NX_ERROR_TEXT resolves at compile time."""

    def compile(self, c, body):
        d = tempfile.mkdtemp()
        try:
            os.makedirs(os.path.join(d, "genhdr"))
            with open(os.path.join(d, "genhdr", "compressed.generated.h"), "w") as f:
                f.write(cl.gen_header(c))
            with open(os.path.join(d, "data.cpp"), "w") as f:
                f.write(cl.gen_source(c))
            with open(os.path.join(d, "use.cpp"), "w") as f:
                f.write('#include "supervisor/shared/translate/translate.h"\n' + body)
            flags = ["g++", "-std=c++20", "-m32", "-funsigned-char", "-fno-exceptions", "-fno-rtti", "-Wall",
                     "-Wextra", "-Werror", "-fsyntax-only", "-I", ROOT, "-I", d]
            r1 = subprocess.run(flags + [os.path.join(d, "data.cpp")], capture_output=True, text=True)
            r2 = subprocess.run(flags + [os.path.join(d, "use.cpp")], capture_output=True, text=True)
            return r1, r2
        finally:
            shutil.rmtree(d)

    def test_present_and_missing_texts(self):
        c = cl.compress(TEXTS, QSTRS)
        k = c.texts.index(b"Function requires lock")
        ok = ("constinit const compressed_string *const t[] = {\n"
              '    NX_ERROR_TEXT("Function requires lock"), NX_ERROR_TEXT("soft reboot\\r\\n"), NX_ERROR_TEXT(""),\n'
              "};\n"
              f'static_assert(NX_ERROR_TEXT("Function requires lock") == &nx_msg_{k});\n'
              'static_assert(NX_ERROR_TEXT("") == &nx_msg_0);\n')
        r1, r2 = self.compile(c, ok)
        self.assertEqual(r1.returncode, 0, r1.stderr)
        self.assertEqual(r2.returncode, 0, r2.stderr)
        for missing in ['NX_ERROR_TEXT("Function requires locks")', 'NX_ERROR_TEXT("Function requires loc")']:
            with self.subTest(missing=missing):
                _, r = self.compile(c, f"const compressed_string *p = {missing};\n")
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("error_text_missing_from_the_message_set", r.stderr)

    def test_empty_set_compiles(self):
        r1, r2 = self.compile(cl.compress([], QSTRS), "")
        self.assertEqual(r1.returncode, 0, r1.stderr)
        self.assertEqual(r2.returncode, 0, r2.stderr)


if __name__ == "__main__":
    unittest.main()
