# with statements: enter/exit order, exit arguments, suppression, unwinding
class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self.name.upper()
    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None, v.args if v else v)
        return self.swallow

with CM("a") as x:
    print("body", x)
with CM("a"), CM("b") as y:
    print("body", y)
with CM("outer"):
    with CM("inner"):
        pass
try:
    with CM("raise"):
        raise ValueError("boom")
except ValueError as e:
    print("propagated", e)
with CM("swallow", True):
    raise KeyError("k")
print("after swallow")
def ret():
    with CM("ret"):
        return "value"
print(ret())
for i in range(3):
    with CM("loop" + str(i)):
        if i == 0:
            continue
        if i == 1:
            break
print("loop end", i)
for c in "xy":
    with CM("for") as v:
        break
print("for break", c)
def nested_ret():
    with CM("n1"):
        with CM("n2"):
            try:
                return 5
            finally:
                print("finally inside with")
print(nested_ret())
# targets can be tuples or attributes
class Pair:
    def __enter__(self):
        return (1, 2)
    def __exit__(self, *a):
        return False
with Pair() as (p, q):
    print(p, q)
class Holder:
    pass
h = Holder()
with Pair() as h.val:
    pass
print(h.val)
# an exception in __enter__ does not call __exit__
class BadEnter:
    def __enter__(self):
        raise RuntimeError("enter failed")
    def __exit__(self, *a):
        print("never")
try:
    with BadEnter():
        print("never")
except RuntimeError as e:
    print(e)
