#!/usr/bin/env python3
"""Generates the parser's grammar tables from py/grammar.txt.

Outputs (each rewritten only when its contents change):
  --header  the rule numbers (RULE_<name>) and the table encodings
  --tables  the three constant tables, included by py/parse.cpp
  --names   the rule names, for developer tools and tests
  --compile the compile function of each node kind, included by py/compile.cpp
Token spellings and kinds come from the token list (--tokens, default
py/token_kinds.h).
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_output import write_if_changed  # noqa: E402

KINDS = ("or", "and", "one_or_more", "list", "list_with_end", "none")
FLAGS = ("-", "ident", "blank")
TOKENS_HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "py", "token_kinds.h")
TOKEN_ENTRY = re.compile(r'^\s*(KIND|KEYWORD|OPERATOR)\((\w+)(?:, "([^"]+)")?\) *\\?$')


def read_tokens(text):
    """The token list of py/token_kinds.h: returns the kinds without a
    spelling (by name) and the spelled ones (spelling -> enum name)."""
    plain, spelled = [], {}
    for line in text.splitlines():
        m = TOKEN_ENTRY.match(line)
        if not m:
            continue
        what, name, spelling = m.groups()
        if (what == "KIND") != (spelling is None):
            raise GrammarError("token list: %s(%s) %s a spelling" % (what, name, "has" if spelling else "lacks"))
        if what == "KIND":
            plain.append(name)
        else:
            spelled[spelling] = "NX_TOKEN_" + name
    if not plain or not spelled:
        raise GrammarError("token list: no entries found")
    return plain, spelled


# Elements per rule are held in 4 bits; offsets in 8 bits plus the implied
# ninth bit for rules from this number on.
HIGH_OFFSET_RULE = 100
MAX_RULES = 256


class GrammarError(Exception):
    pass


def load_tokens(path=TOKENS_HEADER):
    with open(path, encoding="utf-8") as f:
        return read_tokens(f.read())


def parse_grammar(text, tokens=None):
    """Returns the rules as a list of (name, kind, flag, elements, compile
    function or None); an element is ('tok', enum name) or ('rule'|'opt_rule',
    rule name). tokens is what read_tokens returns (default: the token list
    of py/token_kinds.h)."""
    plain_tokens, spelled_tokens = tokens if tokens is not None else load_tokens()
    rules = []
    for lineno, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) < 5:
            raise GrammarError("line %d: expected number, name, kind, flags and compile function" % lineno)
        num, name, kind, flag, compile_fn = fields[:5]
        if not num.isdigit() or int(num) != len(rules):
            raise GrammarError("line %d: rule %s is numbered %s, expected %d" % (lineno, name, num, len(rules)))
        if kind not in KINDS:
            raise GrammarError("line %d: unknown kind %r" % (lineno, kind))
        if flag not in FLAGS:
            raise GrammarError("line %d: unknown flag %r" % (lineno, flag))
        if compile_fn == "-":
            compile_fn = None
        elif not re.match(r"^compile_\w+$", compile_fn):
            raise GrammarError("line %d: bad compile function %r" % (lineno, compile_fn))
        elems = []
        for e in fields[5:]:
            if len(e) >= 3 and e[0] == "'" and e[-1] == "'":
                if e[1:-1] not in spelled_tokens:
                    raise GrammarError("line %d: unknown token spelling %r" % (lineno, e[1:-1]))
                elems.append(("tok", spelled_tokens[e[1:-1]]))
            elif e in plain_tokens:
                elems.append(("tok", "NX_TOKEN_" + e))
            elif e.startswith("[") and e.endswith("]"):
                elems.append(("opt_rule", e[1:-1]))
            elif e.replace("_", "").isalnum() and not e[0].isdigit():
                elems.append(("rule", e))
            else:
                raise GrammarError("line %d: bad element %r" % (lineno, e))
        rules.append((name, kind, flag, elems, compile_fn))
    check_grammar(rules)
    return rules


def check_grammar(rules):
    names = [r[0] for r in rules]
    if len(set(names)) != len(names):
        raise GrammarError("duplicate rule names")
    if len(rules) > MAX_RULES:
        raise GrammarError("too many rules")
    compiled = [r[4] is not None for r in rules]
    if False in compiled and True in compiled[compiled.index(False):]:
        first = compiled.index(False)
        late = first + compiled[first:].index(True)
        raise GrammarError("rule %s has a compile function but rule %s before it has none: the rules that have "
                           "one come first" % (rules[late][0], rules[first][0]))
    for name, kind, flag, elems, _ in rules:
        for ek, ev in elems:
            if ek != "tok" and ev not in names:
                raise GrammarError("rule %s: unknown rule %s" % (name, ev))
        if kind == "none":
            if elems or flag != "-":
                raise GrammarError("rule %s: a rule of kind none has no elements or flags" % name)
        elif kind == "one_or_more":
            if len(elems) != 1:
                raise GrammarError("rule %s: one_or_more takes one item" % name)
        elif kind in ("list", "list_with_end"):
            if len(elems) != 2:
                raise GrammarError("rule %s: %s takes an item and a separator" % (name, kind))
        elif not 1 <= len(elems) <= 15:
            raise GrammarError("rule %s: an %s rule has 1 to 15 elements" % (name, kind))
        if kind in ("one_or_more", "list", "list_with_end", "or"):
            if any(ek == "opt_rule" for ek, _ in elems):
                raise GrammarError("rule %s: optional elements belong in and rules" % name)
            if flag != "-":
                raise GrammarError("rule %s: flags belong to and rules" % name)


def offsets(rules):
    """Index of each rule's first element in the combined table."""
    result, pos = [], 0
    for num, (name, kind, flag, elems, _) in enumerate(rules):
        high = 256 if num >= HIGH_OFFSET_RULE else 0
        if not high <= pos < high + 256 and elems:
            raise GrammarError("rule %s: element offset %d does not fit its byte" % (name, pos))
        result.append(pos)
        pos += len(elems)
    if pos > 512:
        raise GrammarError("too many elements")
    return result, pos


def act_expr(kind, flag, n):
    if kind == "none":
        return "0"
    if kind == "or":
        s = "RULE_ACT_OR | %d" % n
    elif kind == "and":
        s = "RULE_ACT_AND | %d" % n
    else:
        s = "RULE_ACT_LIST | %s" % {"list": "RULE_ACT_LIST_LIST", "one_or_more": "RULE_ACT_LIST_ONE_OR_MORE",
                                    "list_with_end": "RULE_ACT_LIST_WITH_END"}[kind]
    if flag == "ident":
        s += " | RULE_ACT_ALLOW_IDENT"
    elif flag == "blank":
        s += " | RULE_ACT_ADD_BLANK"
    return s


HEADER_PREAMBLE = """\
// Generated by tools/make_grammar.py from py/grammar.txt: do not edit.
#pragma once

// Rule numbers, which are also the kinds of structure parse nodes.
enum {
"""

HEADER_ENCODINGS = """\
// rule_act_table entries: element count (bits 0-3; for list rules one of
// the RULE_ACT_LIST_* values), kind (bits 4-5) and flags.
#define RULE_ACT_ARG_MASK (0x0f)
#define RULE_ACT_KIND_MASK (0x30)
#define RULE_ACT_OR (0x10)
#define RULE_ACT_AND (0x20)
#define RULE_ACT_LIST (0x30)
#define RULE_ACT_ALLOW_IDENT (0x40)
#define RULE_ACT_ADD_BLANK (0x80)
#define RULE_ACT_LIST_LIST (1)
#define RULE_ACT_LIST_ONE_OR_MORE (2)
#define RULE_ACT_LIST_WITH_END (3)

// rule_arg_combined_table entries: the element's kind and its argument
// (a token kind or a rule number).
#define RULE_ARG_KIND_MASK (0xf000)
#define RULE_ARG_ARG_MASK (0x0fff)
#define RULE_ARG_TOK (0x1000)
#define RULE_ARG_RULE (0x2000)
#define RULE_ARG_OPT_RULE (0x3000)

// Rules numbered from here on have 256 added to their element offset.
#define RULE_ARG_OFFSET_HIGH_RULE (%d)
"""


def gen_header(rules, total):
    out = [HEADER_PREAMBLE]
    for num, (name, _, _, _, _) in enumerate(rules):
        out.append("    RULE_%s = %d,\n" % (name, num))
    out.append("    RULE_NUMBER_OF = %d,\n};\n\n" % len(rules))
    out.append(HEADER_ENCODINGS % HIGH_OFFSET_RULE)
    out.append("\n#define RULE_ARG_COMBINED_TABLE_LEN (%d)\n" % total)
    return "".join(out)


def gen_tables(rules):
    offs, total = offsets(rules)
    out = ["// Generated by tools/make_grammar.py from py/grammar.txt: do not edit.\n",
           "// Included by py/parse.cpp, after py/parse.h.\n\n"]
    out.append("const uint8_t rule_act_table[RULE_NUMBER_OF] = {\n")
    for num, (name, kind, flag, elems, _) in enumerate(rules):
        out.append("    %s,  // %d %s\n" % (act_expr(kind, flag, len(elems)), num, name))
    out.append("};\n\n")
    out.append("const uint16_t rule_arg_combined_table[RULE_ARG_COMBINED_TABLE_LEN] = {\n")
    for num, (name, kind, flag, elems, _) in enumerate(rules):
        if not elems:
            continue
        parts = []
        for ek, ev in elems:
            if ek == "tok":
                parts.append("RULE_ARG_TOK | %s" % ev)
            elif ek == "rule":
                parts.append("RULE_ARG_RULE | RULE_%s" % ev)
            else:
                parts.append("RULE_ARG_OPT_RULE | RULE_%s" % ev)
        out.append("    // %d %s\n" % (num, name))
        for p in parts:
            out.append("    %s,\n" % p)
    out.append("};\n\n")
    out.append("const uint8_t rule_arg_offset_table[RULE_NUMBER_OF] = {\n")
    for num, (name, _, _, elems, _) in enumerate(rules):
        out.append("    %d,  // %d %s\n" % (offs[num] & 0xff, num, name))
    out.append("};\n")
    return "".join(out), total


def gen_names(rules):
    out = ["// Generated by tools/make_grammar.py from py/grammar.txt: do not edit.\n",
           "// Rule names by number, for developer tools and tests.\n#pragma once\n\n",
           "static const char *const nx_parse_rule_names[] = {\n"]
    for name, _, _, _, _ in rules:
        out.append('    "%s",\n' % name)
    out.append("};\n")
    return "".join(out)


def gen_compile_table(rules):
    out = ["// Generated by tools/make_grammar.py from py/grammar.txt: do not edit.\n",
           "// Compile functions by node kind (rule number), included by py/compile.cpp.\n\n",
           "static const compile_function_t compile_function[] = {\n"]
    for num, (name, _, _, _, compile_fn) in enumerate(rules):
        if compile_fn is not None:
            out.append("    %s,  // %d %s\n" % (compile_fn, num, name))
    out.append("};\n")
    return "".join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("--tables", required=True)
    ap.add_argument("--names", required=True)
    ap.add_argument("--compile", required=True)
    ap.add_argument("--tokens", default=TOKENS_HEADER)
    args = ap.parse_args(argv)
    with open(args.grammar, encoding="utf-8") as f:
        text = f.read()
    try:
        rules = parse_grammar(text, load_tokens(args.tokens))
        tables, total = gen_tables(rules)
    except GrammarError as e:
        sys.stderr.write("%s: %s\n" % (args.grammar, e))
        return 1
    write_if_changed(args.header, gen_header(rules, total))
    write_if_changed(args.tables, tables)
    write_if_changed(args.names, gen_names(rules))
    write_if_changed(args.compile, gen_compile_table(rules))
    return 0


if __name__ == "__main__":
    sys.exit(main())
