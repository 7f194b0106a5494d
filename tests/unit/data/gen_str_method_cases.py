#!/usr/bin/env python3
"""Generates str_method_cases.inc: calls of the str, bytes and bytearray
methods with the results CPython gives for them, for the cases where this
dialect behaves the same (ASCII-only case conversion and character classes,
no out-of-range start for an empty needle, no rsplit(None, n), no center).

Run from the repository root:
    python3 tests/unit/data/gen_str_method_cases.py > tests/unit/data/str_method_cases.inc
"""

STR_RECEIVERS = [
    "", "a", "abc", "hello world", "  spaced  out  ", "a,b,,c", "aaa", "abcabc",
    "h\u00e9llo w\u00f6rld", "\u20ac1\u20ac2", "Mixed Case 123", "line1\nline2\r\nline3\rline4",
    "x\ny\n", "\t\n ", "UPPER", "lower", "123", "abc ABC",
]
BYTES_EXTRA = [b"\x00\xff\x80", b"a\x00b"]

RANGES = [(), (1, 3), (-2,), (2, 1), (None, 2), (-100, 100)]
FIND_SUBS = ["", "a", "bc", "l", "o w", "zz", "\u00e9", "\u20ac"]
PREFIXES = ["", "a", "ab", "abc", "c", "bc", "hel", ("x", "a"), ("zz", "c"), "\u20ac"]
PREFIX_RANGES = [(), (1,), (0, 2), (-2,), (2, 1)]
SPLIT_SEPS = [None, ",", " ", "l", "ab", "\u20ac"]
MAXSPLITS = [(), (-1,), (0,), (1,), (2,)]
STRIP_ARGS = [(), (None,), ("a",), (" ",), ("l\u00e9h",), ("xyz",), ("abc ",), ("\u20ac12",)]
REPLACE_ARGS = [("a", "X"), ("", "-"), ("", "-", 2), ("l", "L", 1), ("abc", ""), ("zz", "y"),
                ("a", "b", 0), ("a", "b", -1), (",", ";;"), ("\u00e9", "e"), ("", "")]
PARTITION_ARGS = [(",",), ("l",), ("zz",), ("abc",), ("\u00e9",), ("a",)]
JOIN_ARGS = [(["a", "b", "c"],), ([],), (["x"],), (("p", "q"),), (["", ""],)]
ENC_ARGS = [(), ("ascii",), ("utf-8",), ("utf8",)]
HEX_ARGS = [(), (":",), ("-",)]

EXC_BASES = ["UnicodeError", "ValueError", "TypeError", "IndexError", "LookupError"]


def cstr(data):
    out = []
    for i, b in enumerate(data):
        c = chr(b)
        if c in '"\\?':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7f:
            # A digit right after an octal escape would extend it.
            if out and out[-1].startswith("\\") and len(out[-1]) == 4 and c in "01234567":
                out.append("\\%03o" % b)
            else:
                out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def conv(v, as_bytes):
    """A value converted for a bytes receiver (str arguments become bytes)."""
    if isinstance(v, str) and as_bytes:
        return v.encode()
    if isinstance(v, (list, tuple)):
        return type(v)(conv(x, as_bytes) for x in v)
    return v


def arg_init(v):
    if v is None:
        return "{'n', nullptr, 0, 0}"
    if isinstance(v, bool):
        return "{'B', nullptr, 0, %d}" % int(v)
    if isinstance(v, int):
        return "{'i', nullptr, 0, %d}" % v
    if isinstance(v, str):
        d = v.encode()
        return "{'s', %s, %d, 0}" % (cstr(d), len(d))
    if isinstance(v, bytearray):
        return "{'a', %s, %d, 0}" % (cstr(bytes(v)), len(v))
    if isinstance(v, bytes):
        return "{'b', %s, %d, 0}" % (cstr(v), len(v))
    if isinstance(v, (list, tuple)):
        assert all(isinstance(x, (str, bytes)) for x in v)
        is_b = bool(v) and isinstance(v[0], bytes)
        kind = {(list, False): "l", (tuple, False): "t", (list, True): "L", (tuple, True): "T"}[(type(v), is_b)]
        d = b"\x01".join(x.encode() if isinstance(x, str) else x for x in v)
        return "{'%s', %s, %d, %d}" % (kind, cstr(d), len(d), len(v))
    raise ValueError(v)


def expect(recv, method, args):
    try:
        r = getattr(recv, method)(*args)
    except Exception as e:  # noqa: BLE001
        for base in EXC_BASES:
            if isinstance(e, getattr(__builtins__, base) if hasattr(__builtins__, base) else eval(base)):
                return "!" + base
        raise
    return repr(r)


def cases_for(recv):
    is_b = not isinstance(recv, str)
    ascii_only = all(c < 0x80 for c in (recv if is_b else recv.encode()))
    n_chars = len(recv)
    out = []

    def add(method, *args):
        out.append((method, args))

    def start_ok(sub, rng):
        # An empty needle with a start beyond the end: the dialect clamps.
        if len(sub) == 0 and rng and rng[0] is not None and rng[0] > n_chars:
            return False
        return True

    for m in ("find", "rfind", "index", "rindex", "count"):
        for sub in FIND_SUBS:
            for rng in RANGES:
                if start_ok(sub, rng):
                    add(m, conv(sub, is_b), *rng)
    if is_b:
        for v in (97, 0, 255):
            add("find", v)
            add("rindex", v)
    for m in ("startswith", "endswith"):
        for p in PREFIXES:
            for rng in PREFIX_RANGES:
                if isinstance(p, tuple) or start_ok(p, rng):
                    add(m, conv(p, is_b), *rng)
    for sep in SPLIT_SEPS:
        for ms in MAXSPLITS:
            add("split", conv(sep, is_b), *ms)
            if sep is not None or not ms or ms[0] < 0:
                add("rsplit", conv(sep, is_b), *ms)
    add("split")
    add("rsplit")
    for ke in [(), (True,), (False,)]:
        add("splitlines", *ke)
    for m in ("strip", "lstrip", "rstrip"):
        for a in STRIP_ARGS:
            add(m, *conv(a, is_b))
    for a in REPLACE_ARGS:
        add("replace", *conv(a, is_b))
    for m in ("partition", "rpartition"):
        for a in PARTITION_ARGS:
            add(m, *conv(a, is_b))
    for a in JOIN_ARGS:
        add("join", *conv(a, is_b))
    if is_b or ascii_only:
        for m in ("lower", "upper", "isspace", "isalpha", "isdigit", "isupper", "islower"):
            add(m)
    if is_b:
        for a in ENC_ARGS:
            add("decode", *a)
        for a in HEX_ARGS:
            add("hex", *a)
    else:
        for a in ENC_ARGS:
            add("encode", *a)
    return out


def main():
    receivers = list(STR_RECEIVERS)
    receivers += [s.encode() for s in STR_RECEIVERS[::2]] + BYTES_EXTRA
    receivers += [bytearray(s.encode()) for s in STR_RECEIVERS[1:6:2]] + [bytearray(b"\x00\xff")]
    print("// Generated by tests/unit/data/gen_str_method_cases.py (CPython %s): do not edit." % (
        __import__("sys").version.split()[0]))
    print("// {method, receiver, n_args, {args}, expected repr or !ExceptionType}")
    n = 0
    for recv in receivers:
        for method, args in cases_for(recv):
            assert len(args) <= 3
            exp = expect(recv, method, args)
            arg_inits = ", ".join(arg_init(a) for a in args) or "{'n', nullptr, 0, 0}"
            e = exp.encode()
            print("{%s, %s, %d, {%s}, %s}," % (cstr(method.encode()), arg_init(recv), len(args), arg_inits, cstr(e)))
            n += 1
    print("// %d cases" % n)


if __name__ == "__main__":
    main()
