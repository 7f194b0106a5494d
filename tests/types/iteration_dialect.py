# Where the system's checks of a dict or set changed during iteration are
# its own: growing the table and shrinking back within one step is caught
# (the entries moved, so keys would be seen twice), and an OrderedDict gives
# the dict's message.
from collections import OrderedDict


def attempt(label, body):
    try:
        body()
        print(label, "completed")
    except RuntimeError as e:
        print(label, "RuntimeError:", e)


def dict_grow_and_shrink():
    d = {i: i for i in range(12)}
    for k in d:
        for j in range(100, 110):
            d[j] = 0
        for j in range(100, 110):
            del d[j]


def set_grow_and_shrink():
    s = set(range(12))
    for x in s:
        for j in range(100, 110):
            s.add(j)
        for j in range(100, 110):
            s.discard(j)


def ordered_add():
    od = OrderedDict(a=1, b=2)
    for k in od:
        od["c"] = 3


def ordered_delete():
    od = OrderedDict(a=1, b=2)
    for k in od:
        del od[k]


attempt("dict grow and shrink", dict_grow_and_shrink)
attempt("set grow and shrink", set_grow_and_shrink)
attempt("OrderedDict add", ordered_add)
attempt("OrderedDict delete", ordered_delete)
