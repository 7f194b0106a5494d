# Native work started right at the machine-stack depth limit stays within
# the reserve kept below it: formatting, big integers, text, containers,
# sorting, raising with a message, compiling, importing, printing and
# collecting each run at the deepest point the recursion check allows, give
# the same result as higher up, and the heap stays intact.
import gc


def at_depth_limit(work):
    # Generator frames live in the heap, so recursing through them uses only
    # machine stack and ends at its depth check. Every level catches the
    # error and tries the work there: the deepest level that can start it
    # runs it.
    done = []

    def level():
        try:
            yield from level()
        except RuntimeError:
            if not done:
                done.append(work())
        yield 0

    next(level())
    return done[0]


def raised(fn):
    try:
        fn()
    except Exception as e:
        return type(e).__name__
    return None


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __repr__(self):
        return "Point(%d, %d)" % (self.x, self.y)

    def __lt__(self, other):
        return (self.x, self.y) < (other.x, other.y)


class Noisy:
    def __del__(self):
        raised(lambda: 1 + "a")


def finalisers():
    for i in range(5):
        Noisy()
    gc.collect()
    return "collected"


WORK = [
    ("percent format", lambda: "%s %d %x %r %5.3f %-8s|" % ("abc", 12345, 255, [1, (2, 3)], 2.5, "x")),
    ("format method", lambda: "{0:>10} {1:08.3f} {2!r} {3:{4}}".format("a", 2.5, {1: 2}, 7, 5)),
    ("f-string", lambda: f"{12345:,} {2.5:e} {[1, 2]!r:>20}"),
    ("float text", lambda: str(2.5) + repr(0.125) + "%g" % 1e-5 + "%.9e" % 7.0 + "%.3f" % 1e10),
    ("big int power", lambda: str(7 ** 300)),
    ("big int division", lambda: (10 ** 100 + 7) // (3 ** 50) % 1000),
    ("big int text", lambda: "%x" % (2 ** 200) + hex(3 ** 100) + bin(5 ** 20)),
    ("int parsing", lambda: int("123456789" * 10) + int("ff" * 20, 16)),
    ("str methods", lambda: "a,b,c".split(",") + "abc".upper().center(30).split() + ["-".join(str(i) for i in range(20))]),
    ("str replace", lambda: ("abc" * 50).replace("b", "xyz").count("x")),
    ("bytes", lambda: bytes(range(50)).hex() + str(b"abc" * 3)),
    ("sort", lambda: sorted([5, 3, 1, 4, 2] * 5, reverse=True)),
    ("sort by key", lambda: sorted(["b", "a", "c"] * 5, key=lambda s: s)),
    ("sort instances", lambda: repr(sorted([Point(2, 1), Point(1, 2), Point(1, 1)]))),
    ("dict", lambda: sorted({str(i): i for i in range(50)}.items())),
    ("set", lambda: sorted(set(range(50)) & set(range(25, 75)))),
    ("repr", lambda: repr([[1, 2], {"a": (3, 4)}, {5}, "s", 2.5, None])),
    ("KeyError", lambda: raised(lambda: {}["missing"])),
    ("TypeError", lambda: raised(lambda: 1 + "a")),
    ("AttributeError", lambda: raised(lambda: object().nothing)),
    ("NameError", lambda: raised(lambda: undefined_name)),
    ("ValueError", lambda: raised(lambda: int("not a number"))),
    ("exception text", lambda: str(ValueError("x", 1)) + repr(KeyError("k"))),
    ("eval", lambda: eval("1 + 2 * 3")),
    ("exec", lambda: raised(lambda: exec("x = [i * i for i in range(3)]"))),
    ("compile", lambda: raised(lambda: compile("def f(a, b=1, *c, **d):\n    return a\n", "<s>", "exec"))),
    ("class", lambda: type("T", (object,), {"a": 1}).a),
    ("import", lambda: __import__("gc") is gc),
    ("print", lambda: print("printed", 1, 2.5, "text")),
    ("collect", lambda: (gc.collect(), "collected")[1]),
    ("finalisers", finalisers),
    ("generator", lambda: list(x * 2 for x in range(10))),
    ("adaptors", lambda: list(zip(map(abs, [-1, -2]), filter(None, [1, 0, 2])))),
    ("range", lambda: list(range(0, 100, 7))[::-1]),
    ("min max sum", lambda: (min([3, 1, 2]), max("abc"), sum([1.5, 2.5]))),
    ("hash", lambda: hash((1, "a", (2.5, None))) == hash((1, "a", (2.5, None)))),
]


def churn(seed):
    keep = []
    for i in range(100):
        keep.append([seed, i] * 4)
        keep.append(str(i * seed) * 3)
        keep.append({i: str(i), "k": (i, seed)})
    gc.collect()
    return sum(sum(keep[3 * i]) + len(keep[3 * i + 1]) + len(keep[3 * i + 2][i]) for i in range(100))


for name, work in WORK:
    print(name, at_depth_limit(work) == work(), churn(len(name)))
