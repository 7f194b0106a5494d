"""Tests of the grammar table generator (tools/make_grammar.py) and of the
grammar description py/grammar.txt.

Run: python3 -m unittest discover -s tests/tools
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_grammar  # noqa: E402

GRAMMAR = os.path.join(ROOT, "py", "grammar.txt")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class GrammarDescriptionTest(unittest.TestCase):
    def setUp(self):
        self.rules = make_grammar.parse_grammar(read(GRAMMAR))
        self.names = [r[0] for r in self.rules]

    def test_numbering_the_compiler_relies_on(self):
        self.assertEqual(len(self.rules), 176)
        for num, name in [(0, "file_input"), (3, "funcdef"), (5, "expr_stmt"), (45, "atom_paren"),
                          (57, "yield_expr"), (58, "const_object"), (61, "single_input"),
                          (63, "eval_input"), (100, "import_as_names_paren"), (144, "atom"),
                          (172, "comp_for"), (175, "yield_arg_from")]:
            self.assertEqual(self.names[num], name)

    def test_kinds_flags_and_elements(self):
        rules = dict((r[0], r[1:]) for r in self.rules)
        self.assertEqual(rules["funcdef"][0:2], ("and", "blank"))
        self.assertEqual(rules["funcdef"][2][3], ("opt_rule", "typedargslist"))
        self.assertEqual(rules["testlist"][0:2], ("list_with_end", "-"))
        self.assertEqual(rules["testlist"][2], [("rule", "test"), ("tok", "NX_TOKEN_DEL_COMMA")])
        self.assertEqual(rules["comparison"][2], [("rule", "expr"), ("rule", "comp_op")])
        self.assertEqual(rules["augassign"][2][-1], ("tok", "NX_TOKEN_DEL_DBL_SLASH_EQUAL"))
        self.assertEqual(rules["atom"][2][5], ("tok", "NX_TOKEN_ELLIPSIS"))
        self.assertEqual(rules["const_object"], ("none", "-", []))

    def test_offsets_fit_their_bytes(self):
        offs, total = make_grammar.offsets(self.rules)
        for num, off in enumerate(offs):
            if self.rules[num][3]:
                self.assertEqual(off >= 256, num >= make_grammar.HIGH_OFFSET_RULE, self.names[num])
        self.assertLessEqual(total, 512)


class GeneratorErrorsTest(unittest.TestCase):
    def bad(self, text, fragment):
        with self.assertRaises(make_grammar.GrammarError) as cm:
            make_grammar.parse_grammar(text)
        self.assertIn(fragment, str(cm.exception))

    def test_rejects_bad_descriptions(self):
        self.bad("0 a and - '+'\n2 b and - '-'\n", "numbered 2, expected 1")
        self.bad("0 a and - b\n", "unknown rule b")
        self.bad("0 a and - 'nope'\n", "unknown token spelling")
        self.bad("0 a sometimes - '+'\n", "unknown kind")
        self.bad("0 a list - '+'\n", "an item and a separator")
        self.bad("0 a or - [a] '+'\n", "optional elements belong in and rules")
        self.bad("0 a or ident '+'\n", "flags belong to and rules")
        self.bad("0 a and - '+'\n1 a and - '-'\n", "duplicate rule names")
        self.bad("0 a and - " + " ".join(["'+'"] * 16) + "\n", "1 to 15 elements")


class GeneratorOutputTest(unittest.TestCase):
    def run_generator(self, outdir):
        paths = [os.path.join(outdir, n) for n in ("g.h", "t.inc", "n.h")]
        rc = make_grammar.main(["--grammar", GRAMMAR, "--header", paths[0], "--tables", paths[1],
                                "--names", paths[2]])
        self.assertEqual(rc, 0)
        return paths

    def test_deterministic_and_rewritten_only_on_change(self):
        with tempfile.TemporaryDirectory() as d1, tempfile.TemporaryDirectory() as d2:
            p1 = self.run_generator(d1)
            p2 = self.run_generator(d2)
            for a, b in zip(p1, p2):
                self.assertEqual(read(a), read(b))
            old = [os.stat(p).st_mtime_ns for p in p1]
            time.sleep(0.05)
            self.run_generator(d1)
            self.assertEqual([os.stat(p).st_mtime_ns for p in p1], old)
            # a changed output is rewritten
            with open(p1[1], "w", encoding="utf-8") as f:
                f.write("stale\n")
            self.run_generator(d1)
            self.assertEqual(read(p1[1]), read(p2[1]))

    def test_tables_name_tokens_and_rules_symbolically(self):
        with tempfile.TemporaryDirectory() as d:
            header, tables, names = self.run_generator(d)
            h, t, n = read(header), read(tables), read(names)
            self.assertIn("RULE_const_object = 58,", h)
            self.assertIn("RULE_NUMBER_OF = 176,", h)
            self.assertIn("RULE_ACT_AND | 8 | RULE_ACT_ADD_BLANK,  // 3 funcdef", t)
            self.assertIn("RULE_ARG_TOK | NX_TOKEN_KW_DEF,", t)
            self.assertIn("RULE_ARG_OPT_RULE | RULE_typedargslist,", t)
            self.assertIn('"yield_arg_from",', n)

    def test_bad_description_fails_the_build(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "bad.txt")
            with open(bad, "w", encoding="utf-8") as f:
                f.write("0 a and - b\n")
            proc = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_grammar.py"),
                                   "--grammar", bad, "--header", os.path.join(d, "h"),
                                   "--tables", os.path.join(d, "t"), "--names", os.path.join(d, "n")],
                                  capture_output=True, text=True)
            self.assertNotEqual(proc.returncode, 0)
            self.assertIn("unknown rule b", proc.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "h")))


if __name__ == "__main__":
    unittest.main()
