# Context managers written as classes (__enter__/__exit__ swallowing or
# letting exceptions through, nesting, exits on return/break/continue) and
# user exception hierarchies with attributes, except-clause matching,
# chaining and re-raising.

log = []


class Resource:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
        self.open = False

    def __enter__(self):
        self.open = True
        log.append("enter " + self.name)
        return self

    def __exit__(self, exc_type, exc, tb):
        self.open = False
        log.append("exit %s %s" % (self.name, exc_type.__name__ if exc_type else None))
        if exc_type is not None and self.swallow:
            log.append("swallowed " + repr(exc.args))
            return True
        return False


def flush(title):
    print(title, log)
    log.clear()


with Resource("a") as r:
    print("inside", r.name, r.open)
print("after", r.open)
flush("plain")

with Resource("b", swallow=True):
    raise ValueError("boom", 1)
flush("swallowed")

try:
    with Resource("c"):
        raise KeyError("k")
except KeyError as e:
    log.append("caught outside " + repr(e.args))
flush("propagated")

try:
    with Resource("outer"), Resource("inner", swallow=True):
        raise RuntimeError("x")
    log.append("after with")
except RuntimeError:
    log.append("not reached")
flush("nested")

try:
    with Resource("outer", swallow=True) as o, Resource("inner") as i:
        log.append("body %s %s" % (o.name, i.name))
        1 / 0
except ZeroDivisionError:
    log.append("not reached")
flush("nested, outer swallows")


def early(n):
    with Resource("ret"):
        if n:
            return "early"
        log.append("no return")
    return "late"


print(early(1), early(0))
flush("return")

for i in range(4):
    with Resource(str(i)):
        if i == 1:
            continue
        if i == 2:
            break
        log.append("body %d" % i)
flush("loop")


class Truthy:
    """__exit__ returning a non-bool true value still swallows."""

    def __enter__(self):
        return "entered"

    def __exit__(self, *args):
        return 1


with Truthy() as value:
    raise IndexError
print("truthy exit swallowed", value)


class Transaction:
    def __init__(self, store):
        self.store = store

    def __enter__(self):
        self.saved = dict(self.store)
        return self.store

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.store.clear()
            self.store.update(self.saved)
        return isinstance(exc, ValueError)  # ValueErrors are handled here


store = {"a": 1}
with Transaction(store) as s:
    s["b"] = 2
print(sorted(store.items()))
with Transaction(store) as s:
    s["c"] = 3
    raise ValueError("rollback")
print(sorted(store.items()))
try:
    with Transaction(store) as s:
        del s["a"]
        raise TypeError("rollback and propagate")
except TypeError as e:
    print("TypeError", e, sorted(store.items()))


class Suppress:
    def __init__(self, *types):
        self.types = types
        self.caught = None

    def __enter__(self):
        return self

    def __exit__(self, t, v, tb):
        if t is not None and issubclass(t, self.types):
            self.caught = v
            return True
        return None


with Suppress(LookupError) as sup:
    [][1]
print(type(sup.caught).__name__)
with Suppress(KeyError, ZeroDivisionError) as sup:
    {}["missing"]
print(type(sup.caught).__name__, sup.caught.args)
try:
    with Suppress(KeyError):
        int("x")
except ValueError:
    print("ValueError passes through Suppress(KeyError)")


class ExitRaises:
    def __enter__(self):
        return self

    def __exit__(self, t, v, tb):
        raise RuntimeError("from exit")


try:
    with ExitRaises():
        raise ValueError("body")
except RuntimeError as e:
    print("exit's exception wins:", e, type(e.__context__).__name__)


class EnterRaises:
    def __enter__(self):
        raise OSError(5, "cannot open")

    def __exit__(self, *a):
        print("exit not called")


try:
    with EnterRaises():
        print("body not run")
except OSError as e:
    print("enter failed", e.args)


# ---- exception hierarchies ----------------------------------------------------------------


class Detailed:
    """Mixin (no native base) giving exceptions a coded message text."""

    code = 0

    def _setup(self, msg, details):
        self.msg = msg
        self.details = details

    def __str__(self):
        extra = ", ".join("%s=%s" % kv for kv in sorted(self.details.items()))
        return "[%d] %s%s" % (self.code, self.msg, " (" + extra + ")" if extra else "")


class AppError(Detailed, Exception):
    code = 1

    def __init__(self, msg, **details):
        super().__init__(msg)
        self._setup(msg, details)


class ConfigError(AppError):
    code = 2


class MissingKey(Detailed, KeyError):
    code = 3

    def __init__(self, key):
        super().__init__("missing key")
        self._setup("missing key", {"key": key})
        self.key = key


class NetworkError(AppError):
    code = 10


class Timeout(NetworkError):
    code = 11

    def __init__(self, seconds):
        super().__init__("timed out", seconds=seconds)
        self.seconds = seconds


def fail(kind):
    if kind == "missing":
        raise MissingKey("port")
    if kind == "timeout":
        raise Timeout(30)
    if kind == "config":
        raise ConfigError("bad file", line=7)
    if kind == "app":
        raise AppError("generic")
    if kind == "value":
        raise ValueError("plain")
    return "ok"


for kind in ("missing", "timeout", "config", "app", "value", "none"):
    try:
        result = fail(kind)
    except MissingKey as e:
        result = "MissingKey %s key=%s %d" % (e, e.key, e.code)
    except NetworkError as e:
        result = "NetworkError %s seconds=%s" % (e, getattr(e, "seconds", None))
    except (ConfigError, ValueError) as e:
        result = "Config/Value %s %s" % (type(e).__name__, e)
    except AppError as e:
        result = "AppError " + str(e)
    print(kind, "->", result)

# one exception class matching several clauses: the first wins
try:
    raise MissingKey("x")
except KeyError as e:
    print("caught as KeyError", isinstance(e, AppError), isinstance(e, LookupError), isinstance(e, Detailed), e.args)
try:
    raise MissingKey("y")
except (TypeError, LookupError) as e:
    print("caught by tuple", type(e).__name__)

print(issubclass(MissingKey, (KeyError, OSError)), issubclass(Timeout, ConfigError),
      issubclass(Timeout, Exception), issubclass(Timeout, BaseException))
print([c.__name__ for c in MissingKey.__bases__], [c.__name__ for c in ConfigError.__bases__], Timeout("5").args, repr(str(Timeout(1))))


class Retry(Exception):
    pass


def attempt(tries):
    attempts = []
    for n in range(tries):
        try:
            attempts.append(n)
            if n < 2:
                raise Retry(n)
            break
        except Retry as e:
            attempts.append("retry %d" % e.args[0])
        finally:
            attempts.append("finally")
    return attempts


print(attempt(5))


def reraise():
    try:
        raise Timeout(5)
    except NetworkError as e:
        e.details["retried"] = True
        raise


try:
    reraise()
except AppError as e:
    print("re-raised", e, type(e).__name__)


def wrap():
    try:
        {}["k"]
    except KeyError as e:
        raise ConfigError("wrapped") from e


try:
    wrap()
except ConfigError as e:
    print("cause", type(e.__cause__).__name__, e.__cause__.args, e.__suppress_context__)


def implicit():
    try:
        1 / 0
    except ZeroDivisionError:
        raise NetworkError("while handling")


try:
    implicit()
except NetworkError as e:
    print("context", type(e.__context__).__name__, e.__cause__, e.__suppress_context__)

try:
    try:
        raise Timeout(1)
    except Timeout as e:
        raise e from None
except Timeout as e:
    print("from None", e.__cause__, e.__suppress_context__)


class WithState(Exception):
    def __init__(self, *args):
        super().__init__(*args)
        self.count = len(args)


for args in ((), ("one",), ("a", 2)):
    e = WithState(*args)
    print(repr(str(e)), e.args, e.count)


class NoInit(Exception):
    pass


e = NoInit("a", "b")
print(e.args, str(NoInit("just one")), repr(str(NoInit())), isinstance(NoInit(), Exception))
e.extra = "attached"
print(e.extra, e.args)
try:
    raise NoInit
except NoInit as caught:
    print("raised the class", caught.args, type(caught).__name__)


class Base(Exception):
    pass


class Left(Base):
    pass


class Right(Base):
    pass


caught = []
for cls in (Left, Right, Base):
    try:
        raise cls()
    except Left:
        caught.append("Left")
    except Right:
        caught.append("Right")
    except Base:
        caught.append("Base")
print(caught)

# exception in __init__ of a class, a finally that runs, nested handlers
class Fragile:
    def __init__(self, ok):
        if not ok:
            raise AppError("init failed", ok=ok)
        self.ok = ok


try:
    try:
        Fragile(False)
    finally:
        print("finally runs first")
except AppError as e:
    print(e)
print(Fragile(True).ok)


def generator_cleanup():
    res = Resource("gen")
    with res:
        yield 1
        yield 2


g = generator_cleanup()
print(next(g), log)
g.close()
flush("generator closed")


# exceptions raised inside special methods reach the caller unchanged
class Grumpy:
    def __init__(self, where):
        self.where = where

    def _maybe(self, name, value=None):
        if self.where == name:
            raise KeyError(name)
        return value

    def __add__(self, o):
        return self._maybe("add", 1)

    def __radd__(self, o):
        return self._maybe("radd", 2)

    def __len__(self):
        return self._maybe("len", 3)

    def __iter__(self):
        self._maybe("iter")
        return iter([1])

    def __eq__(self, o):
        return self._maybe("eq", False)

    def __hash__(self):
        return self._maybe("hash", 7)

    def __getitem__(self, k):
        return self._maybe("getitem", k)

    def __call__(self):
        return self._maybe("call", "called")

    def __bool__(self):
        return self._maybe("bool", True)

    def __repr__(self):
        return self._maybe("repr", "Grumpy")

    def __enter__(self):
        return self._maybe("enter", self)

    def __exit__(self, *a):
        return self._maybe("exit", False)


def use_with(g):
    with g:
        pass


ops = [
    ("add", lambda g: g + 1), ("radd", lambda g: 1 + g), ("len", len), ("iter", list),
    ("eq", lambda g: g == 0), ("hash", lambda g: {g}),
    ("getitem", lambda g: g[0]), ("call", lambda g: g()), ("bool", lambda g: not g),
    ("repr", repr), ("enter", use_with), ("exit", use_with),
]
for where, op in ops:
    try:
        op(Grumpy(where))
        print(where, "no error")
    except KeyError as e:
        print(where, "KeyError", e.args)
    print(where, "fine otherwise:", repr(op(Grumpy("none"))) if where not in ("iter", "hash", "enter", "exit") else "-")
