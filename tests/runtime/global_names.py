# A builtin's name, once the globals hold it by any means (a store, a new
# key through globals(), a string key made at run time, a key of a class of
# one's own that equals the name, exec's own dict, an override on the
# builtins module), is found there at the next lookup, and the builtin again
# once it has gone.


def use_len():
    return len("abc")


def show(tag):
    print(tag, [use_len() for _ in range(3)])


show("builtin")
len = lambda s: "stored"
show("store")
del len
show("deleted")
globals()["len"] = lambda s: "through globals()"
show("globals()")
del globals()["len"]
show("deleted again")
key = "".join(["l", "e", "n"])
globals()[key] = lambda s: "made key"
show("made key")
del globals()[key]
show("builtin again")


class Named:
    def __hash__(self):
        return hash("len")

    def __eq__(self, other):
        return other == "len"


named = Named()
globals()[named] = lambda s: "own class"
show("own class")
del globals()[named]
show("builtin once more")


def define_len():
    global len
    len = lambda s: "global statement"


define_len()
show("global statement")
del len
show("and back")

d = {}
exec("def f():\n    return len('ab')\n", d)
print("exec", d["f"](), d["f"]())
d["len"] = lambda s: "exec's dict"
print("exec", d["f"](), d["f"]())
show("main unchanged")

import builtins

saved = builtins.abs
builtins.abs = lambda x: "override"
print("override", abs(-1), abs(-2))
builtins.abs = saved
print("restored", abs(-1), abs(-2))

# Names stored again and again at module level, in a class body, and into
# the namespaces exec is given, land in those namespaces.
counter = 0
for _ in range(5):
    counter = counter + 1
print("counter", counter)


class Body:
    a = 1
    a = a + 1
    b = a * 10


print("class body", Body.a, Body.b)
import collections

ordered = collections.OrderedDict()
plain = {}
exec("p = 1\nq = 2\np = p + 10", plain, ordered)
print("exec", list(ordered.items()), plain.get("p"))
exec("p = 1\np = p + 5\nglobal r\nr = p", plain)
print("exec globals", plain["p"], plain["r"])
