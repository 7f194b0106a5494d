#!/usr/bin/python3
"""Writes re_table.py and its expected output re_table.exp: random patterns
of the subset the re module shares with CPython, run over random subjects
with match, search, fullmatch, pos/endpos, sub (template, count, callable)
and split. Run it with CPython 3.11 from any folder:

    /usr/bin/python3 tests/re/gen_re_table.py

The subset leaves out what the module does differently by design (see
re_dialect.py): subjects hold no newline ('.' and '$'), repeats apply only
to terms that cannot match empty, sub and split run only for patterns that
cannot match empty, split only for patterns without groups, and non-ASCII
subjects meet only literals, ASCII classes, \\d and \\s.
"""
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

ASCII_ALPHABET = "abc12 _.-\t"
TEXT_ALPHABET = "ab1 é€𝄞"
CLASSES = ["[ab]", "[^a]", "[a-c]", "[^ 1]", "[\\d_]", "[\\w.]", "[.-]", "[^\\s]", "[a\\-c]", "[-a]",
           "[b-]", "[^\\d\\s]", "[\\t ]", "[]", "[^]"]
NAMED = ["\\d", "\\D", "\\s", "\\S", "\\w", "\\W"]
LITERALS = ["a", "b", "c", "1", " ", "_", "\\.", "\\-", "\\t", "-"]
QUANTS = ["*", "+", "?", "*?", "+?", "??"]


class Gen:
    """Random patterns; each part comes with a sampler that makes a text it
    matches (anchors aside), so that many subjects do match."""

    def __init__(self, rng, text):
        self.rng = rng
        self.text = text  # non-ASCII subjects: only byte-safe atoms
        self.alphabet = TEXT_ALPHABET if text else ASCII_ALPHABET
        self.groups = 0

    def one_of(self, atom):
        chars = [c for c in self.alphabet if re.fullmatch(atom, c)]
        return lambda: self.rng.choice(chars) if chars else ""

    def atom(self, depth):
        """(text, nullable, sampler)"""
        r = self.rng.random()
        if self.text:
            if r < 0.45:
                c = self.rng.choice(["a", "b", "1", " ", "é", "€", "𝄞"])
                return c, False, lambda: c
            if r < 0.65:
                c = self.rng.choice(["[ab]", "[a-c]", "[1 ]", "\\d", "\\s"])
                return c, False, self.one_of(c)
        else:
            if r < 0.40:
                c = self.rng.choice(LITERALS)
                return c, False, self.one_of(c)
            if r < 0.52:
                return ".", False, self.one_of(".")
            if r < 0.64:
                c = self.rng.choice(CLASSES)
                if c in ("[]", "[^]"):
                    c = "[ab]"  # empty classes differ from CPython's syntax
                return c, False, self.one_of(c)
            if r < 0.74:
                c = self.rng.choice(NAMED)
                return c, False, self.one_of(c)
        if r < 0.80 and depth > 0:
            return self.rng.choice(["^", "$"]), True, lambda: ""
        if depth < 2:
            capture = self.rng.random() < 0.6
            if capture:
                self.groups += 1
            body, nullable, sample = self.alternation(depth + 1)
            return ("(" if capture else "(?:") + body + ")", nullable, sample
        return "a", False, lambda: "a"

    def item(self, depth):
        text, nullable, sample = self.atom(depth)
        if text not in ("^", "$") and self.rng.random() < 0.35:
            q = self.rng.choice(QUANTS)
            text += q
            nullable = nullable or q[0] in "*?"
            lo, hi = {"*": (0, 3), "+": (1, 3), "?": (0, 1)}[q[0]]
            inner = sample
            sample = lambda: "".join(inner() for _ in range(self.rng.randint(lo, hi)))
        return text, nullable, sample

    def sequence(self, depth):
        parts = [self.item(depth) for _ in range(self.rng.randint(1, 3))]
        return ("".join(p for p, _, _ in parts), all(n for _, n, _ in parts),
                lambda: "".join(s() for _, _, s in parts))

    def alternation(self, depth):
        alts = [self.sequence(depth) for _ in range(1 if self.rng.random() < 0.7 else self.rng.randint(2, 3))]
        return ("|".join(a for a, _, _ in alts), any(n for _, n, _ in alts),
                lambda: self.rng.choice(alts)[2]())


def random_text(rng, alphabet, lo, hi):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))


def subjects(rng, alphabet, sample):
    """The empty text, a random one, a sample and a sample inside random text."""
    return ["", random_text(rng, alphabet, 1, 10), sample(),
            random_text(rng, alphabet, 0, 4) + sample() + random_text(rng, alphabet, 0, 4)]


def make_case(rng, text):
    while True:
        g = Gen(rng, text)
        pat, nullable, sample = g.alternation(0)
        if len(pat) > 40:
            continue
        try:
            re.compile(pat)
        except re.error:
            continue
        return pat, nullable, g.groups, sample


def positions(rng, s):
    n = len(s)
    pos = rng.randint(-1, n + 1)
    endpos = rng.randint(max(pos, 0), n + 2)
    return pos, endpos


def build_cases():
    rng = random.Random(20240611)
    cases = []
    for k in range(480):
        text = k % 4 == 3
        pat, nullable, ngroups, sample = make_case(rng, text)
        subs = subjects(rng, TEXT_ALPHABET if text else ASCII_ALPHABET, sample)
        ops = "m"  # match, search, fullmatch, pos/endpos
        if not nullable:
            ops += "s"  # sub
            if ngroups == 0:
                ops += "p"  # split
        tmpl = "<\\g<0>>"
        if ngroups:
            tmpl = "[\\%d|\\g<%d>]\\\\" % (rng.randint(1, ngroups), rng.randint(1, ngroups))
        rows = [(s,) + positions(rng, s) for s in subs]
        cases.append((pat, ops, tmpl, rows))
    return cases


PROGRAM = '''\
# Generated by gen_re_table.py (run it again to refresh): random patterns and
# subjects where the re module agrees with CPython; the expected output is
# CPython's.
import re


def show(m):
    if m is None:
        return None
    n = len(m.groups())
    return (m.span(), m.group(), m.groups(), [m.span(i) for i in range(1, n + 1)])


def run(pat, ops, tmpl, rows):
    r = re.compile(pat)
    print(repr(pat))
    for s, pos, endpos in rows:
        print(' ', repr(s), show(r.match(s)), show(r.search(s)), show(r.fullmatch(s)))
        print('   ', pos, endpos, show(r.match(s, pos)), show(r.search(s, pos, endpos)),
              show(r.fullmatch(s, pos, endpos)))
        if 's' in ops:
            print('    sub', repr(r.sub(tmpl, s)), repr(r.sub(tmpl, s, 1)),
                  repr(re.sub(pat, lambda m: str(m.span()), s)))
        if 'p' in ops:
            print('    split', r.split(s), r.split(s, 1))


# In pieces: a literal list is built on the value stack.
CASES = []
%s
for case in CASES:
    run(*case)
'''


def main():
    cases = build_cases()
    body = ""
    for i in range(0, len(cases), 50):
        body += "CASES += [\n" + "".join("    %r,\n" % (c,) for c in cases[i:i + 50]) + "]\n"
    py_path = os.path.join(HERE, "re_table.py")
    with open(py_path, "w", encoding="utf-8") as f:
        f.write(PROGRAM % body)
    out = subprocess.run([sys.executable, "-B", py_path], capture_output=True, check=True).stdout
    with open(os.path.join(HERE, "re_table.exp"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
