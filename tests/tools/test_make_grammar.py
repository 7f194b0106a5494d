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
        self.assertEqual(rules["const_object"], ("none", "-", [], "compile_const_object"))

    def test_compile_functions_lead_the_rules(self):
        rules = dict((r[0], r[1:]) for r in self.rules)
        self.assertEqual(rules["file_input"][3], "compile_generic_all_nodes")
        self.assertEqual(rules["funcdef"][3], "compile_funcdef")
        self.assertEqual(rules["lambdef_nocond"][3], "compile_lambdef")
        self.assertEqual(rules["generic_colon_test"][3], None)
        compiled = [r[4] is not None for r in self.rules]
        self.assertEqual(compiled, [True] * 59 + [False] * (len(self.rules) - 59))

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
        self.bad("0 a and - - '+'\n2 b and - - '-'\n", "numbered 2, expected 1")
        self.bad("0 a and - - b\n", "unknown rule b")
        self.bad("0 a and - - 'nope'\n", "unknown token spelling")
        self.bad("0 a and - - NOPE\n", "unknown rule NOPE")
        self.bad("0 a sometimes - - '+'\n", "unknown kind")
        self.bad("0 a list - - '+'\n", "an item and a separator")
        self.bad("0 a or - - [a] '+'\n", "optional elements belong in and rules")
        self.bad("0 a or ident - '+'\n", "flags belong to and rules")
        self.bad("0 a and - - '+'\n1 a and - - '-'\n", "duplicate rule names")
        self.bad("0 a and - - " + " ".join(["'+'"] * 16) + "\n", "1 to 15 elements")
        self.bad("0 a and -\n", "expected number, name, kind, flags and compile function")
        self.bad("0 a and - a_fn '+'\n", "bad compile function")
        self.bad("0 a and - compile_a '+'\n1 b and - - '-'\n2 c and - compile_c '*'\n",
                 "rule c has a compile function but rule b before it has none")


class TokenListTest(unittest.TestCase):
    def test_reads_the_lexers_token_list(self):
        plain, spelled = make_grammar.load_tokens()
        self.assertEqual(plain[:3], ["END", "INVALID", "DEDENT_MISMATCH"])
        self.assertIn("FLOAT_OR_IMAG", plain)
        self.assertEqual(spelled["..."], "NX_TOKEN_ELLIPSIS")
        self.assertEqual(spelled["__debug__"], "NX_TOKEN_KW___DEBUG__")
        self.assertEqual(spelled["yield"], "NX_TOKEN_KW_YIELD")
        self.assertEqual(spelled["//="], "NX_TOKEN_DEL_DBL_SLASH_EQUAL")
        self.assertEqual(spelled["->"], "NX_TOKEN_DEL_MINUS_MORE")
        # 13 kinds without a spelling, 36 keywords, 47 operators and the ellipsis
        self.assertEqual((len(plain), len(spelled)), (13, 83))

    def test_entries_are_checked(self):
        for text, fragment in [("", "no entries found"),
                               ('    KIND(END, "end") \\\n    OPERATOR(PLUS, "+")\n', "KIND(END) has a spelling"),
                               ('    KIND(END) \\\n    OPERATOR(PLUS)\n', "OPERATOR(PLUS) lacks a spelling")]:
            with self.assertRaises(make_grammar.GrammarError) as cm:
                make_grammar.read_tokens(text)
            self.assertIn(fragment, str(cm.exception))

    def test_grammar_takes_its_tokens_from_the_list(self):
        tokens = (["NAME", "WORD"], {"+": "NX_TOKEN_OP_PLUS"})
        rules = make_grammar.parse_grammar("0 a and - - WORD '+' NAME\n", tokens)
        self.assertEqual(rules[0][3], [("tok", "NX_TOKEN_WORD"), ("tok", "NX_TOKEN_OP_PLUS"), ("tok", "NX_TOKEN_NAME")])
        with self.assertRaises(make_grammar.GrammarError):
            make_grammar.parse_grammar("0 a and - - '-'\n", tokens)


class GeneratorOutputTest(unittest.TestCase):
    def run_generator(self, outdir):
        paths = [os.path.join(outdir, n) for n in ("g.h", "t.inc", "n.h", "c.inc")]
        rc = make_grammar.main(["--grammar", GRAMMAR, "--header", paths[0], "--tables", paths[1],
                                "--names", paths[2], "--compile", paths[3]])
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
            header, tables, names, compile_table = self.run_generator(d)
            h, t, n, c = read(header), read(tables), read(names), read(compile_table)
            self.assertIn("RULE_const_object = 58,", h)
            self.assertIn("RULE_NUMBER_OF = 176,", h)
            self.assertIn("RULE_ACT_AND | 8 | RULE_ACT_ADD_BLANK,  // 3 funcdef", t)
            self.assertIn("RULE_ARG_TOK | NX_TOKEN_KW_DEF,", t)
            self.assertIn("RULE_ARG_OPT_RULE | RULE_typedargslist,", t)
            self.assertIn('"yield_arg_from",', n)
            self.assertIn("    compile_generic_all_nodes,  // 0 file_input\n", c)
            self.assertIn("    compile_const_object,  // 58 const_object\n};", c)

    def test_bad_description_fails_the_build(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "bad.txt")
            with open(bad, "w", encoding="utf-8") as f:
                f.write("0 a and - - b\n")
            proc = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_grammar.py"),
                                   "--grammar", bad, "--header", os.path.join(d, "h"),
                                   "--tables", os.path.join(d, "t"), "--names", os.path.join(d, "n"),
                                   "--compile", os.path.join(d, "c")],
                                  capture_output=True, text=True)
            self.assertNotEqual(proc.returncode, 0)
            self.assertIn("unknown rule b", proc.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "h")))


if __name__ == "__main__":
    unittest.main()
