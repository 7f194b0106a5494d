"""Shared rules for interned strings at build time: the fixed static pool,
the hash function and the spelling of texts as C identifiers."""

# The static pool, qstrs 0..216. Its order is fixed: compiled module files
# refer to these qstrs by number. Entry 0 is the null qstr (no text).
STATIC_POOL = [
    None, "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "nimbex", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes",
    "tuple", "type", "update", "upper", "utf-8", "value", "values", "write", "zip",
    "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>", "__abs__",
    "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__",
    "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__",
    "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__",
    "__pow__", "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__",
    "__rmod__", "__rmul__", "__ror__", "__rpow__", "__rrshift__", "__rshift__",
    "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__", "__truediv__",
    "__xor__",
]
assert len(STATIC_POOL) == 217

# Characters that cannot appear in an identifier are spelled _<name>_.
CHAR_NAMES = {
    " ": "space", "\n": "nl", "\r": "cr", "\t": "tab", "*": "star", "/": "slash",
    "<": "lt", ">": "gt", "-": "dash", ".": "dot", "%": "percent", "#": "hash",
    ":": "colon", ",": "comma", "=": "eq", "+": "plus", "(": "paren_open",
    ")": "paren_close", "[": "bracket_open", "]": "bracket_close", "{": "brace_open",
    "}": "brace_close", "!": "bang", "?": "question", "@": "at", "&": "amp",
    "|": "pipe", "^": "caret", "~": "tilde", ";": "semicolon", "'": "squot",
    '"': "dquot", "\\": "backslash", "$": "dollar", "`": "backtick",
}


def is_identifier_char(c):
    return c == "_" or c.isascii() and c.isalnum()


def spell(text):
    """The C identifier suffix that names a text: NX_QSTR_<spell(text)>."""
    out = []
    for c in text:
        if is_identifier_char(c):
            out.append(c)
        elif c in CHAR_NAMES:
            out.append("_" + CHAR_NAMES[c] + "_")
        else:
            out.append("".join("_x%02X_" % b for b in c.encode("utf-8")))
    return "".join(out)


def compute_hash(data):
    """Hash of a byte string, 16 bits: never 0 (0 means "not computed yet")."""
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFFFF
    return h if h else 1
