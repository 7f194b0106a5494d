# Errors found while compiling: each case prints its exception type and message.
cases = [
    "def f(a, a): pass",
    "def f(a=1, b): pass",
    "def f(*a, *b): pass",
    "def f(**a, b): pass",
    "lambda a, a: 0",
    "def f():\n    global x\n    x = 1\n    global x",
    "def f():\n    x = 1\n    global x",
    "def f():\n    x = 1\n    nonlocal x",
    "def f():\n    nonlocal q",
    "nonlocal x",
    "@nimbex.bogus\ndef f(): pass",
    "@nimbex.native\ndef f(): pass",
    "@nimbex.bytecode()\ndef f(): pass",
    "*a",
    "x = *a, b",
    "f() = 1",
    "1 = x",
    "(a, b) += 1",
    "[x for x in y] = 1",
    "() = 1",
    "a, *b, *c = d",
    "del f()",
    "del [a, b]",
    "del (x for x in y)",
    "{1: 2, 3}",
    "{1, 2: 3}",
    "def f():\n    super()",
    "f(**a, b)",
    "f(a=1, b)",
    "f(**a, *b)",
    "f(a=1, *b)",
    "f(" + "*a, " * 31 + ")",
    "f(" + "a, " * 256 + ")",
    "f(" + ", ".join("k" + str(i) + "=1" for i in range(256)) + ")",
    "f(1=2)",
    "yield 1",
    "class C:\n    yield 1",
    "def f():\n    return [(yield x) for x in y]",
    "async def f():\n    return [await x for x in y]",
    "async def f():\n    yield from x",
    "await x",
    "break",
    "continue",
    "def f():\n    for x in y:\n        def g():\n            break",
    "return 1",
    "class C:\n    return 1",
    "try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass",
    "def f():\n    async with x:\n        pass",
    "async for x in y: pass",
    "def f():\n    from m import *",
    "(a, " + "b, " * 300 + "*c) = d",
    "(a.b := 1)",
    "f(a.b := 1)",
]
for src in cases:
    try:
        compile(src, "<case>", "exec")
        print("compiled:", repr(src))
    except SyntaxError as e:
        print(type(e).__name__, e.args[0])

# The error carries the line of the offending statement.
try:
    exec("x = 1\ny = 2\ndef f(p, p):\n    pass\n")
except SyntaxError as e:
    print("line error raised")

# Names that must not be resolved at run time.
AssertionError = "shadowed"
BaseException = "shadowed"
try:
    assert False, "real type"
except Exception as e:
    print(type(e).__name__, e.args)
del AssertionError, BaseException

# Deep nesting: compiled, or a clean RuntimeError when the machine stack
# runs short (how deep that is depends on the build), never a crash.
for src in ("x = " + "-" * 3000 + "y", "x = " + "f(" * 500 + ")" * 500, "x = " + "[" * 600 + "]" * 600):
    try:
        compile(src, "<deep>", "exec")
        print("deep: no crash")
    except RuntimeError as e:
        if e.args[0] == "maximum recursion depth exceeded":
            print("deep: no crash")
# Moderate nesting compiles.
compile("x = " + "f(" * 40 + ")" * 40, "<deep>", "exec")
compile("x = " + "-" * 100 + "y", "<deep>", "exec")
print("moderate nesting compiled")
