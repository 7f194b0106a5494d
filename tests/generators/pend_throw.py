# pend_throw queues an exception for the next resumption of a generator
# (a dialect method for schedulers); it returns what was queued before.


def worker():
    n = 0
    while True:
        try:
            yield n
        except ValueError as e:
            print("worker got", type(e).__name__, e.args)
        n += 1


g = worker()
print(next(g))
print(g.pend_throw(ValueError(1)))
print(next(g))
old = g.pend_throw(ValueError(2))
print(old)
print(next(g))
g.pend_throw(KeyError(3))
try:
    next(g)
except KeyError as e:
    print("escaped", e.args)
try:
    next(g)
except StopIteration:
    print("finished")


def running():
    yield me.pend_throw(None)


me = running()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)
print(type(worker).__name__, type(worker()).__name__)
