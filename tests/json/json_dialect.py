# What json does differently from CPython's: the lenient parser, single
# precision numbers, the first-value rule of load, readinto sources, the
# messages, raw UTF-8 output, and nesting deeper than any recursion allows.
import io
import json


def attempt(fn, *args, **kw):
    try:
        r = fn(*args, **kw)
        print("->", r)
    except Exception as e:
        print(type(e).__name__, e)


# ---- Leniency: commas and colons are white space, brackets close either kind ----
for text in ["[1 2 3]", '{"a" 1 "b" 2}', "[1}", '{"a": 1]', "[,,1,,2,]", ':1', '{"a",1}', "007", "[1true]",
             '{1: 2, false: null, null: 1.5}', '{"k": 1, "k": 2}', '"a\tb\x01"', '"\\q\\x"', "[-0, 1E2, 0.5e+0]"]:
    print(repr(text), json.loads(text))
# Rejected where CPython accepts
for text in ["NaN", "Infinity", "-Infinity", "\ufeff[1]"]:
    attempt(json.loads, text)
# Single precision
print(json.loads("0.1"), json.loads("3.141592653589793"), json.loads("1e39"), json.loads("-1e-50"))
# Surrogates: pairs join, a lone one stays
for text in ['"\\ud83d\\ude00"', '"\\ud800"', '"\\ud800\\u0041"', '"\\ud800\\n"', '"\\udc00\\ud800"',
             '"\\ud800\\ud800\\udc00"']:
    print(repr(text), [hex(ord(c)) for c in json.loads(text)])
# The messages
for text in ["", "[1,", '{"x":{"a"},"b"}', '"\\u00e"', '"\\u00eg"', "1-2", "1.2.3", "1e5e5", "[1] [2]"]:
    attempt(json.loads, text)
attempt(json.loads, 5)
attempt(json.loads, b'"\xff"')
print(json.loads(memoryview(b"[1, 2]")))

# ---- load: the first value only, the rest of the stream unread ----
s = io.BytesIO(b'{"a": 1}{"b": 2}')
print(json.load(s), s.read())
s = io.StringIO("[1] junk")
print(json.load(s), repr(s.read()))
s = io.StringIO("12 34")
print(json.load(s), repr(s.read()))
s = io.StringIO('"tail" 1')
print(json.load(s), repr(s.read()))
s = io.StringIO("null[]")
print(json.load(s), repr(s.read()))
attempt(json.load, io.StringIO("[1, 2"))
attempt(json.load, io.StringIO(""))


# ---- load through readinto ----
class Chunks:
    def __init__(self, text, step):
        self.data = text.encode()
        self.step = step
        self.bufs = []

    def readinto(self, buf):
        self.bufs.append(buf)
        n = min(self.step, len(self.data), len(buf))
        buf[0:n] = self.data[:n]
        self.data = self.data[n:]
        return n


c = Chunks('{"list": [1, 2, 3], "s": "' + "x" * 100 + '"}', 7)
v = json.load(c)
print(v["list"], len(v["s"]), type(c.bufs[0]).__name__, len(c.bufs[0]), all(b is c.bufs[0] for b in c.bufs))
# The kept buffer stays usable after load returned.
c.bufs[0][0:3] = b"abc"
print(bytes(c.bufs[0][:3]))
big = Chunks("[" + "1," * 200 + "2]", 64)
print(len(json.load(big)))


class NoData:
    def readinto(self, buf):
        return None


try:
    json.load(NoData())
except OSError as e:
    print("OSError", e.errno)


class Shrinks:
    # Replaces the buffer's contents by a shorter text and claims more.
    def readinto(self, buf):
        buf[:] = b"[7]"
        return 64


print(json.load(Shrinks()))


class Empty:
    def readinto(self, buf):
        return 0


attempt(json.load, Empty())
attempt(json.load, object())

# ---- Output ----
print(json.dumps("\xe9\u20ac\U0001F600"), json.dumps("\b\f\x7f"), json.dumps(float("inf")))
print(json.dumps({1: 2}), json.dumps({None: 3}), json.dumps({True: 1}), json.dumps({1.5: 0}))
attempt(json.dumps, {(1, 2): 3})
attempt(json.dumps, object())
attempt(json.dumps, [1, {2, 3}])
attempt(json.dumps, b"x")
attempt(json.dumps, [1], separators=5)
attempt(json.dumps, [1], separators=(",",))
attempt(json.dumps, [1], separators=(",", ":", ";"))
attempt(json.dumps, [1], separators=(1, 2))
attempt(json.dump, [1], 5)
attempt(json.dumps, [1], indent=2)

# ---- Nesting without recursion ----
depth = 10000
v = json.loads("[" * depth + "]" * depth)
n = 0
while v:
    v = v[0]
    n += 1
print(n + 1)
v = json.loads('{"a":' * 5000 + "1" + "}" * 5000)
n = 0
while isinstance(v, dict):
    v = v["a"]
    n += 1
print(n, v)
attempt(json.dumps, json.loads("[" * depth + "]" * depth))
