#!/usr/bin/python3
"""Writes the saved corpus of fuzz_re (the .bin files beside this script),
which CTest replays in every build: one input per corner of the re module
worth keeping. Run it again after changing the list.

Input layout (see tools/fuzz/fuzz_re.cpp): byte 0 the operation (bits 0-2:
match, search, fullmatch, split, sub, sub with a callable, pos/endpos, all),
bit 3 bytes instead of str, bits 4-7 the template; bytes 1-2 the pattern
length; byte 3 pos + 8; byte 4 endpos + 8; the pattern; the subject.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
MATCH, SEARCH, FULL, SPLIT, SUB, SUB_CALL, POS, ALL = range(8)
BYTES = 8


def tmpl(n):
    return n << 4


def case(sel, pattern, subject, pos=0, endpos=40):
    p = pattern.encode() if isinstance(pattern, str) else pattern
    s = subject.encode() if isinstance(subject, str) else subject
    return bytes([sel, len(p) & 255, len(p) >> 8, (pos + 8) & 255, (endpos + 8) & 255]) + p + s


CASES = {
    "groups": case(ALL | tmpl(12), r"(\d+)-(\d+)|x(y)?", "call 555-1234 now xz"),
    "alternation_order": case(ALL | tmpl(4), "(a|ab)(c|bcd)(d*)", "abcd"),
    "lazy": case(ALL, "a+?b*?c??", "aaabbc"),
    "classes": case(ALL, r"[^,\s]+[\d\W][]a-][^]", "ab,c1-]\n"),
    "anchors_pos": case(POS, "^a|b$", "aab", 1, 2),
    "text_positions": case(POS, "é+|€", "aéé€b", 1, 4),
    "cut_character": case(ALL, "[é]", "aé"),
    "dot_in_character": case(ALL, "(.)(.)", "€"),
    "invalid_utf8_bytes": case(ALL | BYTES, b"\xff[\x80-\xbf]+", b"\xff\xc3\xa9\xff"),
    "mixed_kinds": case(ALL, b"\xffa", "xa"),
    "template_errors_1": case(SUB | tmpl(5), "(a)", "a"),
    "template_errors_2": case(SUB | tmpl(6), "a", "a"),
    "template_huge_group": case(SUB | tmpl(9), "(a)", "aa"),
    "template_is_pattern": case(SUB | tmpl(15), r"(a)\1", "a1"),
    "callable_keeps_matches": case(SUB_CALL, "o+", "foo boo zoo"),
    "split_groups": case(SPLIT, "(,)", "a,b"),
    "split_empty": case(SPLIT, "x*", "axb"),
    "malformed": case(ALL, "a**|[a", "a"),
    "nul_in_class": case(ALL, "\x00*[\x00]", "\x00"),
    "offset_limit": case(ALL, "x" * 63 + "|b", "b"),
    "groups_limit": case(ALL, "(a)" * 64, "a" * 64),
    "class_limit": case(ALL, "[" + "a" * 128 + "]", "a"),
    "deep_nesting": case(MATCH, "(" * 30000 + ")" * 30000, "a"),
    "deep_backtracking": case(MATCH, "(a|b)*", "ab" * 16000),
    "empty_loop": case(ALL, "(a*)*", "b"),
    "long_runs": case(ALL, r"\w+\s*=\s*[^;]*;", "k" * 3000 + " = " + "v" * 3000 + ";"),
    "catastrophic": case(FULL, "(a|aa)*c", "a" * 64),
    "class_like_a_jump": case(ALL | BYTES, b"x[`-\xfa]?", b"xa"),
}


def main():
    for name, data in CASES.items():
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
