# traceback.format_exception and print_exception: the uncaught-exception
# report of the board (entries end in "\r\n", no source lines), its chain,
# limits, a replaced traceback, and the argument rules.
import io
import traceback


def inner():
    raise ValueError("inner")


def outer():
    try:
        inner()
    except ValueError as e:
        raise KeyError("outer") from e


def handling():
    try:
        inner()
    except ValueError:
        raise TypeError("while handling")


def caught(f):
    try:
        f()
    except Exception as e:
        return e


err = caught(outer)
ctx = caught(handling)
plain = ValueError("never raised")

r = traceback.format_exception(err)
print(type(r).__name__, len(r), type(r[0]).__name__)
print(repr(r[0]))
print(repr(traceback.format_exception(ctx)[0]))
print(repr(traceback.format_exception(plain)[0]))

# chain=False leaves out the cause and the context; limit picks entries:
# n > 0 the outermost n, n < 0 the innermost -n, 0 or None all of them.
for kwargs in [{"chain": False}, {"chain": False, "limit": 1}, {"chain": False, "limit": -1},
               {"chain": False, "limit": 0}, {"chain": False, "limit": None}, {"chain": False, "limit": 5}]:
    print(kwargs, repr(traceback.format_exception(err, **kwargs)[0]))

# value and tb: both or neither. tb None, or limit 0 with a tb, print no
# entries; another exception's tb replaces the entries for the print only.
print(repr(traceback.format_exception(err, err, None, chain=False)[0]))
print(repr(traceback.format_exception(err, err, err.__traceback__, 0, False)[0]))
print(repr(traceback.format_exception(None, plain, err.__traceback__, chain=False)[0]))
print(repr(traceback.format_exception(err, plain, ctx.__traceback__)[0]))
# Nothing of that stays with the exceptions.
print(repr(traceback.format_exception(plain)[0]), err.__cause__ is not None, ctx.__context__ is not None)

# print_exception writes to the console, or to a stream.
traceback.print_exception(plain)
s = io.StringIO()
print(traceback.print_exception(err, file=s, chain=False))
print(repr(s.getvalue()))
print(traceback.format_exception(err, file=None) == r)


class NotAStream:  # a write method does not make a stream
    def write(self, data):
        pass


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("no str")  # the report carries on


print(repr(traceback.format_exception(BadStr())[0]))


def attempt(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except Exception as e:
        print(type(e).__name__ + ":", e)


attempt(traceback.format_exception, err, value=err)
attempt(traceback.format_exception, err, tb=None)
attempt(traceback.format_exception, err, file=s)
attempt(traceback.format_exception, 5)
attempt(traceback.format_exception, ValueError)
attempt(traceback.format_exception, err, err, 3)
attempt(traceback.format_exception, err, limit="x")
attempt(traceback.format_exception, err, colour=1)
attempt(traceback.format_exception)
attempt(traceback.print_exception, err, file=5)
attempt(traceback.print_exception, err, file=NotAStream(), chain=False)
