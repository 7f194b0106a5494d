# warnings: "Category: message" on the console every time (CPython writes
# the place of the warning to standard error, once per place), or raised,
# or nothing, as simplefilter says.
import warnings


class Mine(Warning):
    pass


def attempt(f, *args):
    try:
        f(*args)
    except Exception as e:
        print(type(e).__name__ + ":", repr(e.args))


for i in range(2):
    warnings.warn("default category")
warnings.warn("future", FutureWarning)
warnings.warn("own", Mine)
warnings.warn("with\nnewline")

warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.warn("not shown", Mine)

warnings.simplefilter("error")
attempt(warnings.warn, "x", FutureWarning)
attempt(warnings.warn, "y", Mine)
attempt(warnings.warn, "z")
try:
    warnings.warn("caught", Mine)
except Warning as e:
    print("caught", type(e).__name__, e)

warnings.simplefilter("always")
warnings.warn("shown again")

for action in ["once", "default", "module", "", "ERROR"]:
    attempt(warnings.simplefilter, action)
attempt(warnings.simplefilter, 1)
attempt(warnings.warn, "x", int)
attempt(warnings.warn, "x", ValueError)
attempt(warnings.warn, "x", Mine())
attempt(warnings.warn, "x", 5)
attempt(warnings.warn, b"bytes")
attempt(warnings.warn)
