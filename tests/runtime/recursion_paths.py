# Runaway recursion through each way the runtime calls back into Python code
# stops with RuntimeError, and the program runs on: the heap stays intact
# through heavy allocation and collection after every catch.
import gc


def churn(seed):
    keep = []
    for i in range(100):
        keep.append([seed, i] * 4)
        keep.append(str(i * seed) * 3)
        keep.append({i: str(i), "k": (i, seed)})
    gc.collect()
    total = 0
    for i in range(100):
        total += sum(keep[3 * i]) + len(keep[3 * i + 1]) + len(keep[3 * i + 2][i])
    return total


def attempt(fn):
    try:
        fn()
    except RuntimeError:
        return "RuntimeError"
    return "returned"


def run(name, fn):
    # Three rounds: the first catch, then again on the heap used after it.
    outcomes = set()
    totals = []
    for seed in (1, 2, 3):
        outcomes.add(attempt(fn))
        totals.append(churn(seed))
    print(name, sorted(outcomes), totals)


class GetattrLoop:
    def __getattr__(self, name):
        return getattr(self, name)


class PropertyLoop:
    @property
    def x(self):
        return self.x


class GetLoop:
    def __get__(self, obj, owner):
        return obj.y


class HasGetLoop:
    y = GetLoop()


class SetLoop:
    def __set__(self, obj, value):
        obj.z = value


class HasSetLoop:
    z = SetLoop()


class LessLoop:
    def __lt__(self, other):
        return sorted([LessLoop(), LessLoop()])


class NextLoop:
    def __iter__(self):
        return self

    def __next__(self):
        return next(self)


class HashLoop:
    def __hash__(self):
        return len({self: 1})


class EqLoop:
    def __eq__(self, other):
        return self == other


class ReprLoop:
    def __repr__(self):
        return repr(self)


class StrLoop:
    def __str__(self):
        return str(self)


class AbsLoop:
    def __abs__(self):
        return abs(self)


class IterLoop:
    def __iter__(self):
        return iter(self)


class LenLoop:
    def __len__(self):
        return len(self)


class BoolLoop:
    def __bool__(self):
        return bool(self)


class ContainsLoop:
    def __contains__(self, item):
        return item in self


class GetitemLoop:
    def __getitem__(self, i):
        return self[i]


class SetitemLoop:
    def __setitem__(self, i, value):
        self[i] = value


class SetattrLoop:
    def __setattr__(self, name, value):
        setattr(self, name, value)


class DelattrLoop:
    def __delattr__(self, name):
        delattr(self, name)


class AddLoop:
    def __add__(self, other):
        return self + other


class RaddLoop:
    def __radd__(self, other):
        return other + self


class NegLoop:
    def __neg__(self):
        return -self


class IntLoop:
    def __int__(self):
        return int(self)


class IaddLoop:
    def __iadd__(self, other):
        x = self
        x += other
        return x


class CallLoop:
    def __call__(self):
        return self()


class InitLoop:
    def __init__(self):
        InitLoop()


class NewLoop:
    def __new__(cls):
        return NewLoop()


class EnterLoop:
    def __enter__(self):
        with EnterLoop():
            pass

    def __exit__(self, *exc):
        return False


class SelfCall:
    pass


self_call = SelfCall()
SelfCall.__call__ = self_call


class SelfNew:
    pass


SelfNew.__new__ = SelfNew


class SelfInit:
    pass


SelfInit.__init__ = SelfInit


def eval_loop():
    eval("eval_loop()")


def exec_loop():
    exec("exec_loop()")


def compile_loop():
    exec(compile("compile_loop()", "<loop>", "exec"))


def class_body_loop():
    class Inner:
        class_body_loop()


def gen_loop():
    yield from gen_loop()


def import_loop():
    import reimport_self


def nested(depth, wrap):
    x = []
    for i in range(depth):
        x = wrap(x)
    return x


def deep(wrap):
    # Deeper than any machine stack allows to walk by recursion; built
    # afresh for each case, so that the heap holds one or two at a time.
    return nested(2000, wrap)


def as_list(x):
    return [x]


def as_tuple(x):
    return (x,)


def as_pair(x):
    return (x, 1)


def as_dict(x):
    return {1: x}

for name, fn in [
    ("__getattr__ calling getattr", lambda: GetattrLoop().x),
    ("property getter", lambda: PropertyLoop().x),
    ("__get__", lambda: HasGetLoop().y),
    ("__set__", lambda: setattr(HasSetLoop(), "z", 1)),
    ("sorted inside __lt__", lambda: sorted([LessLoop(), LessLoop()])),
    ("__next__ calling next", lambda: next(NextLoop())),
    ("__hash__ in a dict display", lambda: {HashLoop(): 1}),
    ("__eq__", lambda: EqLoop() == 1),
    ("__repr__", lambda: repr(ReprLoop())),
    ("__str__", lambda: str(StrLoop())),
    ("__abs__", lambda: abs(AbsLoop())),
    ("__iter__", lambda: iter(IterLoop())),
    ("__len__", lambda: len(LenLoop())),
    ("__bool__", lambda: bool(BoolLoop())),
    ("__contains__", lambda: 1 in ContainsLoop()),
    ("__getitem__", lambda: GetitemLoop()[0]),
    ("__setitem__", lambda: SetitemLoop().__setitem__(0, 1)),
    ("__setattr__", lambda: setattr(SetattrLoop(), "a", 1)),
    ("__delattr__", lambda: delattr(DelattrLoop(), "a")),
    ("__add__", lambda: AddLoop() + 1),
    ("__radd__", lambda: 1 + RaddLoop()),
    ("__neg__", lambda: -NegLoop()),
    ("__int__", lambda: int(IntLoop())),
    ("__iadd__", lambda: IaddLoop().__iadd__(1)),
    ("__call__", lambda: CallLoop()()),
    ("__init__", InitLoop),
    ("__new__", NewLoop),
    ("__enter__", lambda: EnterLoop().__enter__()),
    ("instance as its own __call__", self_call),
    ("class as its own __new__", SelfNew),
    ("class as its own __init__", SelfInit),
    ("eval", eval_loop),
    ("exec", exec_loop),
    ("compile", compile_loop),
    ("class body", class_body_loop),
    ("yield from", lambda: next(gen_loop())),
    ("import", import_loop),
    ("nested list ==", lambda: deep(as_list) == deep(as_list)),
    ("nested list <", lambda: deep(as_list) < deep(as_list)),
    ("nested list repr", lambda: repr(deep(as_list))),
    ("nested list in", lambda: deep(as_list) in [deep(as_list)]),
    ("nested tuple <", lambda: deep(as_tuple) < deep(as_pair)),
    ("nested dict ==", lambda: deep(as_dict) == deep(as_dict)),
    ("nested dict str", lambda: str(deep(as_dict))),
    ("nested list sorted", lambda: sorted([deep(as_list), deep(as_list)])),
    ("nested format", lambda: "{}".format(deep(as_tuple))),
    ("nested %", lambda: "%s" % (deep(as_tuple),)),
]:
    run(name, fn)
