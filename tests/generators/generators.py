# Generators: iteration, send, throw, close, yield from with its value,
# generator expressions, and finally blocks inside generators.


def count(n):
    i = 0
    while i < n:
        yield i
        i += 1
    return "done"


print(list(count(4)))
g = count(2)
print(next(g), next(g))
try:
    next(g)
except StopIteration as e:
    print("stop", e.value)
try:
    next(g)
except StopIteration as e:
    print("stop again", e.value)


def echo():
    received = []
    while True:
        x = yield len(received)
        if x is None:
            return received
        received.append(x)


e = echo()
print(e.send(None), e.send("a"), e.send("b"))
try:
    e.send(None)
except StopIteration as s:
    print("returned", s.value)


def delegate():
    r = yield from count(3)
    print("inner returned", r)
    r2 = yield from [10, 20]
    print("list gave", r2)
    return "outer"


print(list(delegate()))


def guarded():
    try:
        yield 1
        yield 2
    except ValueError as exc:
        print("caught", type(exc).__name__, exc)
        yield "after"
    finally:
        print("cleanup")


g = guarded()
print(next(g))
print(g.throw(ValueError("boom")))
try:
    next(g)
except StopIteration:
    print("finished")

g = guarded()
print(next(g))
g.close()
print("closed")
print(g.close())

# throw into a generator that has not started: raised at its start.
g = guarded()
try:
    g.throw(ValueError("early"))
except ValueError as exc:
    print("raised at start", type(exc).__name__, exc)
print(list(g))

# close() on a generator that has not started runs nothing.
g = guarded()
g.close()
print(list(g))


def catches_exit():
    try:
        yield 1
    except GeneratorExit:
        print("exit seen")
        raise


g = catches_exit()
next(g)
g.close()

squares = (x * x for x in range(5) if x % 2 == 0)
print(list(squares), list(squares))
print(sum(x for x in range(101)))


def nested():
    for i in range(3):
        yield (j for j in range(i))


print([list(inner) for inner in nested()])


def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


f = fib()
print([next(f) for _ in range(15)])


# A generator that yields inside a with-like try/finally and is dropped early.
def loop_with_break():
    for x in count(10):
        if x == 3:
            break
        yield x


print(list(loop_with_break()))

# The messages CPython gives too.
g = count(3)
try:
    g.send(5)
except TypeError as exc:
    print("TypeError:", exc)


def ignores():
    try:
        yield 1
    except GeneratorExit:
        pass
    yield 2


g = ignores()
next(g)
try:
    g.close()
except RuntimeError as exc:
    print("RuntimeError:", exc)


def raises_stop():
    yield 1
    raise StopIteration


g = raises_stop()
next(g)
try:
    next(g)
except RuntimeError as exc:
    print("RuntimeError:", exc)


def reenter():
    yield next(me)


me = reenter()
try:
    next(me)
except ValueError as exc:
    print("ValueError:", exc)
