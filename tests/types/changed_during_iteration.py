# A dict or set whose size changes while it is iterated ends the iteration
# with RuntimeError; changes that keep the size (a new value for a key)
# are allowed, and an iterator that failed keeps failing. Iteration order is
# the table's, so only counts and sorted items are shown.


def run(label, body):
    seen = []
    try:
        body(seen)
        print(label, "completed", sorted(seen, key=repr))
    except RuntimeError as e:
        print(label, "RuntimeError:", e, len(seen))


def dict_add(seen):
    d = {1: "a", 2: "b", 3: "c"}
    for k in d:
        seen.append(k)
        d[k + 10] = "x"


def dict_delete(seen):
    d = {1: "a", 2: "b", 3: "c"}
    for k in d:
        seen.append(k)
        del d[k]


def dict_new_values(seen):
    d = {1: "a", 2: "b", 3: "c"}
    for k in d:
        seen.append(k)
        d[k] = d[k] * 2
    seen.append(tuple(sorted(d.values())))


def ior(target, other):
    target |= other


def isub(target, other):
    target -= other


def make_view_case(view, change):
    def body(seen):
        d = {"p": 1, "q": 2}
        for item in view(d):
            seen.append(item)
            change(d)
    return body


VIEWS = (("keys", lambda d: d.keys()), ("values", lambda d: d.values()), ("items", lambda d: d.items()),
         ("dict", lambda d: d))
CHANGES = (("setdefault", lambda d: d.setdefault("new", 0)), ("pop", lambda d: d.pop("q", None)),
           ("popitem", lambda d: d.popitem()), ("clear", lambda d: d.clear()),
           ("update", lambda d: d.update(r=3)), ("ior", lambda d: ior(d, {"s": 4})))

run("dict add", dict_add)
run("dict delete", dict_delete)
run("dict new values", dict_new_values)
for vname, view in VIEWS:
    for cname, change in CHANGES:
        run("%s/%s" % (vname, cname), make_view_case(view, change))


def set_case(change):
    def body(seen):
        s = {1, 2, 3}
        for x in s:
            seen.append(x)
            change(s, x)
    return body


SET_CHANGES = (("add", lambda s, x: s.add(x + 10)), ("add existing", lambda s, x: s.add(x)),
               ("discard", lambda s, x: s.discard(x)), ("remove", lambda s, x: s.remove(x)),
               ("pop", lambda s, x: s.pop()), ("clear", lambda s, x: s.clear()),
               ("ior", lambda s, x: ior(s, {7, 8})), ("isub", lambda s, x: isub(s, {x})),
               ("discard missing", lambda s, x: s.discard(100)))
for cname, change in SET_CHANGES:
    run("set/" + cname, set_case(change))

print("-- the failure stays")
d = {1: 1, 2: 2}
it = iter(d)
print(next(it) in d)
d[3] = 3
for attempt in range(2):
    try:
        print(next(it))
    except RuntimeError as e:
        print("RuntimeError:", e)
del d[3]
try:
    print(next(it))
except RuntimeError as e:
    print("RuntimeError:", e)

s = {1, 2}
it = iter(s)
next(it)
s.add(5)
for attempt in range(2):
    try:
        next(it)
    except RuntimeError as e:
        print("RuntimeError:", e)

print("-- an ended iteration stays ended")
d = {1: 1}
it = iter(d.items())
print(list(it))
d[2] = 2
print(list(it), next(it, "end"))
s = {1}
it = iter(s)
print(list(it))
s.add(2)
print(list(it), next(it, "end"))

print("-- an iterator made after the change works")
d = {1: 1}
d[2] = 2
print(sorted(iter(d)), sorted(d.items()), sorted({1, 2} | {3}))

print("-- a subclass, and a frozenset beside a changing set")


class D(dict):
    pass


sub = D(a=1, b=2)
try:
    for k in sub:
        sub["c"] = 3
except RuntimeError as e:
    print("RuntimeError:", e)
fs = frozenset({1, 2, 3})
grow = set()
for x in fs:
    grow.add(x)
print(sorted(grow))
