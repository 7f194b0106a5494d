# Documents written by CPython's json (json_docs.py, every layout and escape
# form) parsed by json.loads; each parsed value then goes through dumps and
# loads again, in both separator styles, and must come back equal.
import json
from json_docs import DOCS


def show(v):
    # Dicts by sorted key and strs by code point, so the text depends on
    # nothing but the value.
    if isinstance(v, dict):
        return "{" + ", ".join(show(k) + ": " + show(v[k]) for k in sorted(v)) + "}"
    if isinstance(v, list):
        return "[" + ", ".join(show(x) for x in v) + "]"
    if isinstance(v, str):
        if all(" " <= c <= "~" for c in v):
            return repr(v)
        return "<" + " ".join("%x" % ord(c) for c in v) + ">"
    return repr(v)


for i, text in enumerate(DOCS):
    v = json.loads(text)
    back = json.loads(json.dumps(v)) == v and json.loads(json.dumps(v, separators=(",", ":"))) == v
    print(i, back, show(v))
    # bytes and bytearray hold the same text as UTF-8
    b = text.encode()
    if json.loads(b) != v or json.loads(bytearray(b)) != v:
        print(i, "differs as bytes")
