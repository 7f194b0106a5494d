# json.dumps/dump and loads/load where the module agrees with CPython's json:
# generated documents written and read back, the separators, the sources
# loads and load take, and malformed texts.
import io
import json

# ---- Generated documents: dumps text, then loads back ----
seed = 12345


def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n


CHARS = "abz09 _\"\\/\n\r\t\x01\x1f"
SCALARS = [0, 1, -1, 1073741823, -1073741824, 1073741824, 2**64 + 1, -(10**25), 0.5, -2.25, 1e-05, 123456.0,
           1.5e+20, True, False, None, "", "tab\there"]


def gen(depth):
    k = rnd(10)
    if depth > 4 or k < 4:
        if rnd(3) == 0:
            return "".join(CHARS[rnd(len(CHARS))] for _ in range(rnd(8)))
        return SCALARS[rnd(len(SCALARS))]
    if k < 6:
        return [gen(depth + 1) for _ in range(rnd(5))]
    if k < 7:
        return tuple(gen(depth + 1) for _ in range(rnd(4)))
    # One key per dict: the text does not depend on the key order.
    key = "".join(CHARS[rnd(6)] for _ in range(rnd(4)))
    return {key: gen(depth + 1)}


def as_loaded(v):
    # What loads gives back for v: tuples become lists.
    if isinstance(v, (list, tuple)):
        return [as_loaded(x) for x in v]
    if isinstance(v, dict):
        return {k: as_loaded(x) for k, x in v.items()}
    return v


for i in range(60):
    doc = gen(0)
    text = json.dumps(doc)
    compact = json.dumps(doc, separators=(",", ":"))
    print(text)
    print(compact)
    print(json.loads(text) == as_loaded(doc), json.loads(compact) == as_loaded(doc))

# ---- Separators ----
doc = {"k": [None, True, {"n": 1.5}]}
for seps in [None, (",", ":"), [";", "="], (" , ", " : ")]:
    print(json.dumps(doc, separators=seps))
s = io.StringIO()
print(json.dump(doc, s, separators=(",", ":")), s.getvalue())
s = io.StringIO()
json.dump([1, "two", (3,)], s)
print(s.getvalue())
print(json.dumps("quote\" back\\ nl\n cr\r tab\t ctl\x01\x1f"))
print(json.dumps([[[]], {}, [{}]]), json.dumps(()), json.dumps(-0.0), json.dumps(2**100))

# ---- Sources ----
print(json.loads("[1,2,3]"), json.loads("1e3"), json.loads("-0"), json.loads("1E+2"), json.loads("2.5e-1"))
print(json.loads('"\\u00e9"') == "\xe9", len(json.loads('"\\u00e9"')), json.loads('"\\ud83d\\ude00"') == "\U0001F600")
print(json.loads('"\\"\\\\\\/\\b\\f\\n\\r\\t"') == "\"\\/\b\f\n\r\t")
print(json.loads(b'{"a": [1, 2.5, "x"]}'), json.loads(bytearray(b"[true, false, null]")))
print(json.loads(" \t\n\r[ 1 , { \"k\" : \"v\" } ] \n"), json.loads("123456789012345678901234567890"))
print(json.loads('"\xe9\u20ac"') == "\xe9\u20ac", json.loads('"\xe9"'.encode()) == "\xe9")
print(json.load(io.StringIO('{"a": {"b": [1, 2]}}')), json.load(io.BytesIO(b'["x", -7]')))
print(json.load(io.StringIO("  [0]  ")), json.load(io.StringIO("42")))
# A stream is read a byte at a time: multi-byte characters and escaped
# surrogate pairs arrive in pieces.
print(json.load(io.StringIO('["\xe9\u20ac", {"\U0001F600": 1}]')) == ["\xe9\u20ac", {"\U0001F600": 1}])
print(json.load(io.BytesIO(b'["\\ud83d\\ude00", "\\u00e9\\n"]')) == ["\U0001F600", "\xe9\n"])

# ---- Malformed texts ----
BAD = ["", "   ", "[", "[1", "{", '{"a": 1', '"abc', '"abc\\', "tru", "nul", "fals", "True", "1 2", "[1] 2", "]", "}",
       "-", "1-2", "1.2.3", "1e", "1e+", "1.", "-.5", ".5", "+1", "--1", "1ee2", '"\\u12"', '"\\u12g4"', '"\\u"',
       '"\\uzzzz"', '{"x":{"a"},"b"}', '{"a"}', '{[1]: 2}', '{{}: 1}', "@", "[1,2]x", "'single'"]
for text in BAD:
    try:
        print(repr(text), json.loads(text))
    except ValueError:
        print(repr(text), "ValueError")
