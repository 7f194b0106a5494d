#!/usr/bin/env python3
"""Generates the parser's differential test data with CPython 3.11:

  fold_cases.inc    integer expressions and their values (None where the
                    expression raises, so it must be left unfolded)
  corpus_cases.inc  programs and whether CPython's parser accepts them

The corpus is a set of valid programs plus token-level mutations of them
(a token dropped, doubled, swapped with the next or replaced). Cases that
touch what the dialect deliberately does differently are left out (see
EXCLUDED_* below); the parser's tests check those from the dialect's own
rules. Rerun this script to refresh both tables.
"""
import ast
import io
import operator
import os
import random
import re
import sys
import tokenize
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- Constant folding ---------------------------------------------------------

FOLD_LITERALS = ["0", "1", "2", "3", "5", "7", "10", "255", "0x7f", "0b101", "0o17", "1_000",
                 "1073741823", "1073741824", "2147483647", "4294967296", "123456789",
                 "10000000000", "99999999999999999999"]
FOLD_SMALL = ["0", "1", "2", "3", "5", "8", "13", "31", "32", "33", "63", "64", "100"]
FOLD_BINOPS = ["+", "-", "*", "//", "%", "&", "|", "^", "<<", ">>", "**"]


def fold_expr(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        lit = rng.choice(FOLD_LITERALS)
        return lit
    r = rng.random()
    if r < 0.15:
        op = rng.choice(["-", "+", "~"])
        return op + fold_expr(rng, depth - 1)
    op = rng.choice(FOLD_BINOPS)
    lhs = fold_expr(rng, depth - 1)
    if op in ("<<", ">>", "**"):
        rhs = rng.choice(FOLD_SMALL)
        if rng.random() < 0.1:
            rhs = "-" + rhs
    else:
        rhs = fold_expr(rng, depth - 1)
    return "(" + lhs + " " + op + " " + rhs + ")"


class Skip(Exception):
    pass


UNARY = {ast.USub: operator.neg, ast.UAdd: operator.pos, ast.Invert: operator.invert}
BINARY = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul, ast.FloorDiv: operator.floordiv,
          ast.Mod: operator.mod, ast.BitAnd: operator.and_, ast.BitOr: operator.or_, ast.BitXor: operator.xor,
          ast.LShift: operator.lshift, ast.RShift: operator.rshift, ast.Pow: operator.pow}


def eval_bounded(node):
    """Evaluates an integer expression tree; Skip for floats and for any
    intermediate value beyond 2**1000 (too large for the test heap)."""
    if isinstance(node, ast.Expression):
        return eval_bounded(node.body)
    if isinstance(node, ast.Constant):
        value = node.value
    elif isinstance(node, ast.UnaryOp):
        value = UNARY[type(node.op)](eval_bounded(node.operand))
    elif isinstance(node, ast.BinOp):
        lhs, rhs = eval_bounded(node.left), eval_bounded(node.right)
        if isinstance(node.op, ast.Pow) and rhs > 0 and abs(lhs) > 1 and rhs * abs(lhs).bit_length() > 1100:
            raise Skip()
        if isinstance(node.op, ast.LShift) and rhs > 0 and abs(lhs).bit_length() + rhs > 1100:
            raise Skip()
        value = BINARY[type(node.op)](lhs, rhs)
    else:
        raise Skip()
    if not isinstance(value, int) or abs(value) > 1 << 1000:
        raise Skip()
    return value


def fold_cases(rng, count):
    cases, seen = [], set()
    while len(cases) < count:
        src = fold_expr(rng, rng.randint(1, 4))
        if src in seen:
            continue
        seen.add(src)
        try:
            value = eval_bounded(ast.parse(src, mode="eval"))
        except (ZeroDivisionError, ValueError):
            cases.append((src, None))
            continue
        except Skip:
            continue  # floats (negative powers) and huge values are not tested here
        cases.append((src, str(value)))
    return cases


# ---- Accept/reject corpus -----------------------------------------------------

VALID_PROGRAMS = [
    "x = 1\n",
    "x = y = z = 0\n",
    "a, b = b, a\n",
    "a, *b = c\n",
    "[a, b] = c\n",
    "x += 1\nx -= 2\nx *= 3\nx //= 4\nx %= 5\nx **= 6\nx <<= 1\nx >>= 1\nx &= 1\nx |= 1\nx ^= 1\nx /= 2\nx @= m\n",
    "x: int\ny: list = []\nz.w: int = 3\n",
    "del a, b[0], c.d\n",
    "pass\n",
    "while True:\n    break\nelse:\n    pass\n",
    "for i in range(10):\n    if i:\n        continue\n",
    "for a, b in c:\n    pass\nelse:\n    x = 1\n",
    "def f():\n    return\n",
    "def f(a, b=1, *c, d, e=2, **g):\n    return a + b\n",
    "def f(a: int, *, b: str = 'x') -> bool:\n    return True\n",
    "def g():\n    yield 1\n    yield\n    x = yield from h()\n",
    "raise\n",
    "raise ValueError('x') from None\n",
    "import os\nimport os.path as p, sys\n",
    "from . import a\nfrom .. b import c as d, e\nfrom x import (y, z,)\nfrom m import *\n",
    "def f():\n    global a, b\n    nonlocal c\n",
    "assert x, 'message'\n",
    "if a:\n    b\nelif c:\n    d\nelif e:\n    f\nelse:\n    g\n",
    "try:\n    a\nexcept E as e:\n    b\nexcept (F, G):\n    c\nexcept:\n    d\nelse:\n    e\nfinally:\n    f\n",
    "try:\n    a\nfinally:\n    b\n",
    "with open(f) as g, h:\n    pass\n",
    "with a as (b, c):\n    pass\n",
    "class C(B, metaclass=M):\n    x = 1\n    def m(self):\n        return self.x\n",
    "class D:\n    pass\n",
    "@dec\n@mod.dec(1, k=2)\ndef f():\n    pass\n",
    "@dec\nclass C:\n    pass\n",
    "async def f():\n    await g()\n    async with a as b:\n        pass\n    async for x in y:\n        pass\n",
    "f = lambda: 0\ng = lambda a, *b, c=1, **d: a\n",
    "x = a if b else c\n",
    "x = a or b and not c\n",
    "x = a < b <= c > d >= e == f != g in h not in i is j is not k\n",
    "x = a | b ^ c & d << e >> f + g - h * i @ j / k // l % m ** -n\n",
    "x = -a + +b - ~c\n",
    "x = a.b.c[d][e:f][::g][h:i:j][k, l:m](n)(*o, **p)\n",
    "x = f(a, b=c, *d, **e)\n",
    "x = f(y for y in z)\n",
    "x = [y for y in z if y if not y for w in y]\n",
    "x = {k: v for k, v in items}\n",
    "x = {s for s in t}\n",
    "x = (g for g in h)\n",
    "x = (), (1,), (1, 2), [], [1], [1, 2,], {}, {1}, {1: 2}, {1: 2, 3: 4,}\n",
    "x = 'a' 'b' \"c\" '''d''' \"\"\"e\"\"\"\n",
    "x = b'a' b\"b\"\n",
    "x = r'\\d' rb'\\d' br'x' u'y'\n",
    "x = 1, 2.5, 3e10, 0x1f, 0o17, 0b1, 1_000_000, .5, 5.\n",
    "x = None, True, False, ...\n",
    "if (n := len(a)) > 10:\n    pass\n",
    "while chunk := f.read():\n    pass\n",
    "print(*args, sep='')\n",
    "x = (yield)\n",
    "x = [*a, *b]\n",
    "x = *a, *b\n",
    "for x, in y:\n    pass\n",
    "x = a[1:2, ::3]\n",
    "x = f(a)[b](c).d\n",
    "x = \\\n    1\n",
    "x = (1 +\n     2)\n",
    "if x: pass\n",
    "if x: a; b; c\n",
    "x = 1; y = 2;\n",
    "def f(*, a, b=1): pass\n",
    "def f(*a, **b): pass\n",
    "def f(a,): pass\n",
    "x = lambda *a: a\n",
    "x = [lambda: y for y in z]\n",
    "x = not not a\n",
    "x = a if b else c if d else e\n",
    "x = (a for b in c for d in e if f)\n",
    "x = {**a}\n",
    "class C(object,):\n    def __init__(self, *a, **k):\n        super().__init__(*a, **k)\n",
    "x[1] = y.z = w\n",
    "def f():\n    return 1, 2\n",
    "x = [[1, 2], [3, 4]]\n",
    "# comment only\n",
    "\n\nx = 1\n\n\n",
    "if a:\n    if b:\n        c\n    d\ne\n",
    "try:\n    pass\nexcept E:\n    pass\n",
    "x = f'{a}' if 0 else 1\n",
]

# Deliberate differences of the dialect, left out of the corpus.
EXCLUDED_SOURCE = [
    r"\bconst\b",      # const() declarations
    r"\bf'", r'\bf"',  # f-strings and their limits
    r"\{\s*\*",        # unpacking in dict and set displays
    r"[RBUF]['\"]",    # upper-case string prefixes
    r"\t",             # tabs (no TabError)
    r"[0-9.]j\b",      # imaginary literals (complex numbers come later)
    r"\bmatch\b", r"\bcase\b",
    r"async\s+for",    # asynchronous comprehensions
    r"\bprint\s+[^(\s]",
]
# CPython rejections that the dialect leaves to its compiler (or allows).
EXCLUDED_MESSAGES = [
    "cannot assign", "cannot delete", "assignment expression", "positional argument follows",
    "iterable argument unpacking follows", "Generator expression must be parenthesized",
    "named arguments must follow bare", "non-default argument", "duplicate argument", "starred",
    "outside", "nonlocal", "keyword argument repeated", "cannot use", "only single target",
    "illegal target", "Maybe you meant", "expression cannot contain assignment",
    "trailing comma not allowed", "cannot follow var-keyword", "f-string", "too many statically",
    "cannot be used", "invalid target", "can't use starred", "illegal expression for augmented assignment",
    "may appear only once",
]

MUTATION_TOKENS = ["(", ")", "[", "]", "{", "}", ",", ":", ".", ";", "=", "==", "+", "*", "**", "->",
                   ":=", "@", "if", "else", "for", "in", "lambda", "def", "return", "not", "is", "x",
                   "1", "'s'", "\n", "\n    ", "pass", "import", "from", "as", "yield", "..."]


def tokens_of(src):
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(src).readline))
    except (tokenize.TokenError, IndentationError, SyntaxError):
        return None
    lines = src.splitlines(keepends=True)
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line))
    spans = []
    for t in toks:
        if t.type in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
                      tokenize.ENDMARKER, tokenize.COMMENT):
            continue
        a = starts[t.start[0] - 1] + t.start[1]
        b = starts[t.end[0] - 1] + t.end[1]
        spans.append((a, b))
    return spans


def mutate(rng, src):
    spans = tokens_of(src)
    if not spans:
        return None
    i = rng.randrange(len(spans))
    a, b = spans[i]
    kind = rng.randrange(4)
    if kind == 0:  # drop
        out = src[:a] + src[b:]
    elif kind == 1:  # double
        out = src[:b] + " " + src[a:b] + src[b:]
    elif kind == 2 and i + 1 < len(spans):  # swap with the next
        c, d = spans[i + 1]
        out = src[:a] + src[c:d] + src[b:c] + src[a:b] + src[d:]
    else:  # replace
        out = src[:a] + rng.choice(MUTATION_TOKENS) + src[b:]
    return out


def cpython_verdict(src):
    """(accepted, message) from CPython's parser."""
    try:
        ast.parse(src, "<s>", "exec")
        return True, ""
    except SyntaxError as e:  # IndentationError included
        return False, str(e.msg)
    except (ValueError, MemoryError, RecursionError) as e:
        return None, str(e)


# Accepted by CPython, outside the dialect's grammar.
EXCLUDED_SOURCE_VALID = [
    r"\bin\s*\*(?!\*)",  # a starred iterable in a for statement
]
# Rejected by CPython, left to the dialect's compiler: literal loop targets.
EXCLUDED_SOURCE_INVALID = [
    r"\bfor\s+(?:[0-9'.]|b'|None\b|True\b|False\b|\(\)|\[\]|\{\})",
]


def mixed_brace_display(src):
    """True when a {...} display mixes key: value items with plain ones (the
    dialect's compiler rejects that, CPython's parser does)."""
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(src).readline))
    except (tokenize.TokenError, IndentationError, SyntaxError):
        return False
    stack = []  # per open bracket: [kind, items with colon, items without, colons, lambdas]
    for t in toks:
        if t.type != tokenize.OP and not (t.type == tokenize.NAME and t.string == "lambda"):
            continue
        if t.string in "([{" and t.string:
            stack.append([t.string, 0, 0, 0, 0])
        elif t.string in ")]}" and t.string and stack:
            top = stack.pop()
            if top[0] == "{":
                if top[3] - top[4] > 0:
                    top[1] += 1
                else:
                    top[2] += 1
                if top[1] and top[2]:
                    return True
        elif stack and stack[-1][0] == "{":
            top = stack[-1]
            if t.string == ":":
                top[3] += 1
            elif t.string == "lambda":
                top[4] += 1
            elif t.string == ",":
                if top[3] - top[4] > 0:
                    top[1] += 1
                else:
                    top[2] += 1
                top[3] = top[4] = 0
    return False


def excluded(src, accepted, msg):
    if accepted is None:
        return True
    if any(re.search(p, src) for p in EXCLUDED_SOURCE):
        return True
    if accepted and any(re.search(p, src) for p in EXCLUDED_SOURCE_VALID):
        return True
    if not accepted:
        if any(m in msg for m in EXCLUDED_MESSAGES) or any(re.search(p, src) for p in EXCLUDED_SOURCE_INVALID):
            return True
        if mixed_brace_display(src):
            return True
    return False


ATOMS = ["x", "y1", "_z", "1", "0x1f", "2.5", "'s'", "b'b'", "None", "True", "False", "...", "()", "[]", "{}"]
BINOPS = ["+", "-", "*", "/", "//", "%", "**", "<<", ">>", "&", "|", "^", "@", "<", ">", "==", ">=", "<=", "!=",
          "in", "not in", "is", "is not", "and", "or"]


def rand_expr(rng, depth):
    """A random expression of the shared language."""
    if depth <= 0:
        return rng.choice(ATOMS)
    d = depth - 1
    r = rng.randrange(16)
    if r == 0:
        return rand_expr(rng, d) + " " + rng.choice(BINOPS) + " " + rand_expr(rng, d)
    if r == 1:
        return rng.choice(["-", "+", "~", "not "]) + rand_expr(rng, d)
    if r == 2:
        return rand_expr(rng, d) + " if " + rand_expr(rng, d) + " else " + rand_expr(rng, d)
    if r == 3:
        return "(" + ", ".join(rand_expr(rng, d) for _ in range(rng.randrange(4))) + rng.choice(["", ","]) + ")"
    if r == 4:
        return "[" + ", ".join(rand_expr(rng, d) for _ in range(rng.randrange(4))) + "]"
    if r == 5:
        return "{" + ", ".join(rand_expr(rng, d) + ": " + rand_expr(rng, d) for _ in range(rng.randrange(3))) + "}"
    if r == 6:
        args = [rand_expr(rng, d) for _ in range(rng.randrange(3))]
        if rng.random() < 0.3:
            args.append("k=" + rand_expr(rng, d))
        if rng.random() < 0.2:
            args.append("*" + rand_expr(rng, d))
        if rng.random() < 0.2:
            args.append("**" + rand_expr(rng, d))
        return "f(" + ", ".join(args) + ")"
    if r == 7:
        return "a.b" + rng.choice(["", ".c", "(1)", "[0]"])
    if r == 8:
        return "s[" + rng.choice(["1", "1:", ":2", "::3", "1:2:3", "x, 1", ":"]) + "]"
    if r == 9:
        return "lambda " + rng.choice(["", "a", "a, b=1", "*a, **k"]) + ": " + rand_expr(rng, d)
    if r == 10:
        br = rng.choice(["[]", "()", "{}"])
        return br[0] + rand_expr(rng, d) + " for v in " + rand_expr(rng, d) + \
            rng.choice(["", " if " + rand_expr(rng, d)]) + br[1]
    if r == 11:
        return "(" + rand_expr(rng, d) + ")"
    if r == 12:
        return "(n := " + rand_expr(rng, d) + ")"
    if r == 13:
        return "await " + rng.choice(ATOMS[:3])
    return rand_expr(rng, d) + " " + rng.choice(BINOPS[:6]) + " " + rand_expr(rng, d)


def rand_program(rng):
    e = lambda: rand_expr(rng, rng.randint(1, 3))
    forms = [
        lambda: "x = " + e() + "\n",
        lambda: e() + "\n",
        lambda: "x, y = " + e() + ", " + e() + "\n",
        lambda: "if " + e() + ":\n    pass\nelse:\n    x = " + e() + "\n",
        lambda: "while " + e() + ":\n    " + e() + "\n",
        lambda: "for q in " + e() + ":\n    x += " + e() + "\n",
        lambda: "def g(a, b=" + e() + "):\n    return " + e() + "\n",
        lambda: "assert " + e() + ", " + e() + "\n",
        lambda: "with " + e() + " as w:\n    del w\n",
        lambda: "s[" + e() + "] = " + e() + "\n",
        lambda: "raise " + e() + " from " + e() + "\n",
        lambda: "print(" + e() + ")\n",
    ]
    return rng.choice(forms)()


def corpus_cases(rng, mutations_per_program):
    cases, seen = [], set()

    def add(src):
        if src is None or src in seen:
            return
        seen.add(src)
        accepted, msg = cpython_verdict(src)
        if excluded(src, accepted, msg):
            return
        cases.append((src, accepted))

    programs = list(VALID_PROGRAMS) + [rand_program(rng) for _ in range(500)]
    for prog in programs:
        add(prog)
        for _ in range(mutations_per_program):
            add(mutate(rng, prog))
    return cases


# ---- Output -------------------------------------------------------------------

def c_string(s):
    out = []
    for ch in s.encode("utf-8"):
        c = chr(ch)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif 0x20 <= ch < 0x7f:
            out.append(c)
        else:
            out.append("\\x%02x\"\"" % ch)
    return '"' + "".join(out) + '"'


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    warnings.simplefilter("ignore")  # CPython's warnings about odd literals in mutated sources
    if sys.version_info[:2] != (3, 11):
        sys.stderr.write("warning: these tables were made with CPython 3.11\n")
    rng = random.Random(20261222)
    folds = fold_cases(rng, 600)
    lines = ["// Generated by gen_parse_cases.py with CPython %d.%d: do not edit.\n" % sys.version_info[:2],
             "static const FoldCase fold_cases[] = {\n"]
    for src, value in folds:
        lines.append("    {%s, %s},\n" % (c_string(src), c_string(value) if value is not None else "nullptr"))
    lines.append("};\n")
    write(os.path.join(HERE, "fold_cases.inc"), "".join(lines))

    corpus = corpus_cases(rng, 8)
    lines = ["// Generated by gen_parse_cases.py with CPython %d.%d: do not edit.\n" % sys.version_info[:2],
             "static const CorpusCase corpus_cases[] = {\n"]
    for src, accepted in corpus:
        lines.append("    {%s, %s},\n" % (c_string(src), "true" if accepted else "false"))
    lines.append("};\n")
    write(os.path.join(HERE, "corpus_cases.inc"), "".join(lines))
    print("fold cases: %d, corpus: %d (%d valid)" % (len(folds), len(corpus), sum(1 for _, a in corpus if a)))


if __name__ == "__main__":
    main()
